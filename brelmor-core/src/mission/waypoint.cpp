/*
 * Reads lists of mission waypoints from a text reader or from a buffered value. Both entry points
 * go through the shared read templates, and the field table at the end decides which members a
 * waypoint must have.
 */
#include "brelmor/core/mission/waypoint.h"

#include <utility>

#include "mission/read_result.h"

namespace brelmor::mission {

json::ReadResult<std::vector<MissionWaypoint>> read_waypoints_stream(json::TextReader& r) {
  return read_stream_as<std::vector<MissionWaypoint>>(r);
}

json::ReadResult<std::vector<MissionWaypoint>> read_waypoints_content(json::BufferedValue&& v) {
  return read_content_as<std::vector<MissionWaypoint>>(std::move(v));
}

}  // namespace brelmor::mission

namespace brelmor::json {

using mission::MissionWaypoint;

// The array form is positional, so the order of this table is part of the format: ["A", 48.0,
// -4.5] fills name, latitude and longitude and leaves the other four at their defaults. Inserting
// a member in the middle would shift the ones after it.
const RecordSpec<MissionWaypoint>& RecordReader<MissionWaypoint>::spec() {
  // Three to seven elements: the members after the position take defaults.
  static const Field<MissionWaypoint> fields[] = {
      BRELMOR_JSON_FIELD(MissionWaypoint, name, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionWaypoint, latitude, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionWaypoint, longitude, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionWaypoint, landmark_ids, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(MissionWaypoint, observations, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(MissionWaypoint, course_override, Presence::optional, true),
      BRELMOR_JSON_FIELD(MissionWaypoint, distance_override, Presence::optional, true),
  };
  static const RecordSpec<MissionWaypoint> table{"MissionWaypoint", fields};
  return table;
}

}  // namespace brelmor::json
