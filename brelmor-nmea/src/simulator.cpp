/*
 * Moves the simulated vessels one second per tick and returns their sentences, own ship first; a
 * group whose flag is off neither moves nor reports.
 */
#include "brelmor/nmea/simulator.h"

#include "brelmor/nmea/ais_encode.h"

namespace brelmor::nmea {

Simulator::Simulator() : own_ship_(simulated_own_ship()), targets_(simulated_targets()) {}

std::vector<std::string> Simulator::tick(bool gps, bool ais) {
  std::vector<std::string> lines;
  if (gps) {
    advance_vessel(own_ship_);
    lines.push_back(simulated_rmc_sentence(own_ship_));
  }
  if (ais) {
    for (auto& target : targets_) {
      advance_vessel(target);
      lines.push_back(encode_ais_position(target));
    }
  }
  return lines;
}

}  // namespace brelmor::nmea
