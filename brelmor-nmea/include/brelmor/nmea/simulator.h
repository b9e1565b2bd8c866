// The state of the built-in simulator: the own ship and three targets moving
// by dead reckoning, and the lines one tick of one second produces. Pure: the
// task that paces the ticks and sends the lines lives with the acquisition.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "brelmor/nmea/simulated_vessel.h"

namespace brelmor::nmea {

class Simulator {
 public:
  // Every vessel at its starting point.
  Simulator();

  // One second: with `gps`, the own ship advances and gives its RMC line;
  // with `ais`, each target in turn advances and gives its AIS line. A
  // vessel whose flag is off does not move. The RMC line comes first.
  std::vector<std::string> tick(bool gps, bool ais);

  const SimulatedVessel& own_ship() const { return own_ship_; }
  const std::array<SimulatedVessel, 3>& targets() const { return targets_; }

 private:
  SimulatedVessel own_ship_;
  std::array<SimulatedVessel, 3> targets_;
};

}  // namespace brelmor::nmea
