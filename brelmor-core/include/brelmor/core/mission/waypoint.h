// MissionWaypoint: one turning point of a mission's route, with the course
// and distance of the leg that arrives at it when the operator imposes them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brelmor/core/json/read.h"

namespace brelmor::mission {

struct MissionWaypoint {
  std::string name;
  double latitude = 0;
  double longitude = 0;
  std::vector<std::string> landmark_ids;
  std::string observations;
  std::optional<double> course_override;    // none: the server computes it
  std::optional<double> distance_override;  // none: the server computes it

  friend bool operator==(const MissionWaypoint&, const MissionWaypoint&) = default;
};

// The route, in route order; the first bad waypoint fails the list.
json::ReadResult<std::vector<MissionWaypoint>> read_waypoints_stream(json::TextReader& r);
json::ReadResult<std::vector<MissionWaypoint>> read_waypoints_content(json::BufferedValue&& v);

}  // namespace brelmor::mission

namespace brelmor::json {
template <>
struct RecordReader<mission::MissionWaypoint> {
  static const RecordSpec<mission::MissionWaypoint>& spec();
};
}  // namespace brelmor::json
