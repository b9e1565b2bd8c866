// Mission: one mission of a unit as the server keeps it, read from the sync
// message that carries it. Absent members take their defaults; the two
// times that default to "now" ask a clock the caller may supply.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brelmor/core/datetime.h"
#include "brelmor/core/json/read.h"
#include "brelmor/core/mission/briefing.h"
#include "brelmor/core/mission/crew.h"
#include "brelmor/core/mission/debrief.h"
#include "brelmor/core/mission/tide.h"
#include "brelmor/core/mission/waypoint.h"
#include "brelmor/core/model/mission_defaults.h"
#include "brelmor/core/model/zone.h"
#include "brelmor/core/model/zone_json.h"

namespace brelmor::mission {

enum class MissionStatus { draft, sent, done };

struct Mission {
  std::string id;
  std::string unit_id;
  std::string title;
  DateTime scheduled_at;
  std::string time_zone = model::default_mission_time_zone();
  double declination_deg = 0;  // west negative
  std::vector<double> speeds_kn = model::default_mission_speeds();
  double cruise_speed_kn = 10;
  std::optional<double> fuel_lph;
  double fuel_margin_pct = 30;
  std::vector<MissionWaypoint> waypoints;
  TideInfo tide;
  std::string notes;
  MissionStatus status = MissionStatus::draft;
  std::string created_by;
  DateTime created_at;  // the clock's time when absent
  DateTime updated_at;  // the clock's time when absent
  std::optional<DateTime> sent_at;
  std::optional<model::TacticalZone> zone;
  std::vector<CrewMember> crew;
  std::optional<MissionBriefing> briefing;
  std::optional<MissionDebrief> debrief;

  friend bool operator==(const Mission&, const Mission&) = default;
};

// Gives the current UTC time; read once for each absent `created_at` and
// `updated_at`, `created_at` first.
using Clock = std::function<DateTime()>;

json::ReadResult<Mission> deserialize_mission_stream(json::TextReader& r, const Clock& clock = {});
json::ReadResult<Mission> deserialize_mission_content(json::BufferedValue&& v, const Clock& clock = {});

json::ReadResult<MissionStatus> read_mission_status_stream(json::TextReader& r);
json::ReadResult<MissionStatus> read_mission_status_content(json::BufferedValue&& v);

std::string_view mission_status_name(MissionStatus s);

}  // namespace brelmor::mission

namespace brelmor::json {
template <>
struct EnumNames<mission::MissionStatus> {
  static constexpr std::array<std::string_view, 3> kNames{"draft", "sent", "done"};
};
template <>
struct RecordReader<mission::Mission> {
  static const RecordSpec<mission::Mission>& spec();
};
}  // namespace brelmor::json
