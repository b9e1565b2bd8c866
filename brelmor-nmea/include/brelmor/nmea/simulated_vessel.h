// The vessels of the built-in simulator, their dead reckoning and the RMC
// sentence of the simulated own ship.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace brelmor::nmea {

struct SimulatedVessel {
  std::string name;
  std::string callsign;
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
  double speed = 0;      // knots
  double course = 0;     // degrees true
  uint32_t mmsi = 0;
};

// The own ship "PATROUILLEUR-01" at its starting point.
SimulatedVessel simulated_own_ship();

// The three targets at their starting points, in emission order.
std::array<SimulatedVessel, 3> simulated_targets();

// A copy of `from` with another identity; position, speed and course are kept.
SimulatedVessel new_simulated_vessel(const SimulatedVessel& from, uint32_t mmsi, std::string name,
                                     std::string callsign);

// Moves the vessel by one second of travel at its speed and course, on a
// locally flat earth.
void advance_vessel(SimulatedVessel& vessel);

// "$GPRMC,120000,A,ddmm.mmm,N,dddmm.mmm,W,speed,course,041026,003.0,W*hh"
// for the vessel's current state (fixed time, date and variation). Minutes
// are rounded to three decimals on their own, without carrying into the
// degrees.
std::string simulated_rmc_sentence(const SimulatedVessel& vessel);

}  // namespace brelmor::nmea
