// Encoding of an AIS position report (message type 1) for a simulated vessel.
#pragma once

#include <string>

#include "brelmor/nmea/simulated_vessel.h"

namespace brelmor::nmea {

// One complete "!AIVDM,1,1,,A,<28 characters>,0*hh" sentence. Out-of-range
// values are clamped rather than refused: speed 0..102.2 kn (not-a-number
// gives 102.2), position to 1/600000 degree truncated toward zero, course
// to tenths truncated (low 12 bits), heading the course rounded modulo 360.
std::string encode_ais_position(const SimulatedVessel& vessel);

}  // namespace brelmor::nmea
