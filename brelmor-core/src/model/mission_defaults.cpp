/*
 * Supplies the default mission speeds and time zone as fresh copies.
 */
#include "brelmor/core/model/mission_defaults.h"

namespace brelmor::model {

std::vector<double> default_mission_speeds() { return {6.0, 9.0, 10.0, 12.0, 15.0}; }
std::string default_mission_time_zone() { return "A"; }

}  // namespace brelmor::model
