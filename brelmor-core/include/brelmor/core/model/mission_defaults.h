// What a mission takes when it lacks its speed list or its time zone.
#pragma once

#include <string>
#include <vector>

namespace brelmor::model {

// 6, 9, 10, 12 and 15 knots, in this order.
std::vector<double> default_mission_speeds();
// "A".
std::string default_mission_time_zone();

}  // namespace brelmor::model
