// MissionBriefing: the weather, sea and traffic reading taken over a
// mission's zone before it starts. Values are kept as read, unchecked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brelmor/core/datetime.h"
#include "brelmor/core/json/read.h"

namespace brelmor::mission {

struct MissionBriefing {
  DateTime captured_at;
  std::string source;
  double wind_speed_kts = 0;
  double wind_direction_deg = 0;
  double wind_gusts_kts = 0;
  uint8_t beaufort = 0;
  std::string beaufort_label;
  double wave_height_m = 0;
  double swell_height_m = 0;
  double swell_direction_deg = 0;
  double swell_period_s = 0;
  uint8_t douglas_degree = 0;
  std::string sea_state_label;
  double current_speed_kts = 0;
  double current_direction_deg = 0;
  std::optional<double> air_temperature_c;
  std::optional<double> pressure_hpa;
  uint32_t ais_vessels = 0;

  friend bool operator==(const MissionBriefing&, const MissionBriefing&) = default;
};

// JSON null gives no briefing; anything else is read as the record.
json::ReadResult<std::optional<MissionBriefing>> read_briefing_stream(json::TextReader& r);
// The caller has already taken null as no briefing.
json::ReadResult<MissionBriefing> read_briefing_content(json::BufferedValue&& v);

}  // namespace brelmor::mission

namespace brelmor::json {
template <>
struct RecordReader<mission::MissionBriefing> {
  static const RecordSpec<mission::MissionBriefing>& spec();
};
}  // namespace brelmor::json
