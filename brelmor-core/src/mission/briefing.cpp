/*
 * Reads mission briefings from JSON, either straight from a text reader or from a value already
 * buffered. Both entry points hand over to shared templates, and the `RecordReader` table at the
 * end tells them which members to expect and which may be absent.
 */
#include "brelmor/core/mission/briefing.h"

#include <utility>

#include "mission/read_result.h"

namespace brelmor::mission {

// The result type is optional, so a reading can succeed without a briefing; the buffered form
// below has no such outcome.
json::ReadResult<std::optional<MissionBriefing>> read_briefing_stream(json::TextReader& r) {
  return read_stream_as<std::optional<MissionBriefing>>(r);
}

json::ReadResult<MissionBriefing> read_briefing_content(json::BufferedValue&& v) {
  return read_content_as<MissionBriefing>(std::move(v));
}

}  // namespace brelmor::mission

namespace brelmor::json {

using mission::MissionBriefing;

// Array elements are matched by position, so the order of the rows is part of the format. A `true`
// flag lets an array end before that member only if no later row forbids it. Here `ais_vessels`
// closes the table with `false`: an array stopping after 15 elements, at `current_direction_deg`,
// fails even though the next two members are optional.
const RecordSpec<MissionBriefing>& RecordReader<MissionBriefing>::spec() {
  // The last member is required, so only a full array of 18 reads.
  static const Field<MissionBriefing> fields[] = {
      BRELMOR_JSON_FIELD(MissionBriefing, captured_at, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionBriefing, source, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(MissionBriefing, wind_speed_kts, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionBriefing, wind_direction_deg, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionBriefing, wind_gusts_kts, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionBriefing, beaufort, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionBriefing, beaufort_label, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(MissionBriefing, wave_height_m, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionBriefing, swell_height_m, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionBriefing, swell_direction_deg, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionBriefing, swell_period_s, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionBriefing, douglas_degree, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionBriefing, sea_state_label, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(MissionBriefing, current_speed_kts, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionBriefing, current_direction_deg, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionBriefing, air_temperature_c, Presence::optional, true),
      BRELMOR_JSON_FIELD(MissionBriefing, pressure_hpa, Presence::optional, true),
      BRELMOR_JSON_FIELD(MissionBriefing, ais_vessels, Presence::required, false),
  };
  static const RecordSpec<MissionBriefing> table{"MissionBriefing", fields};
  return table;
}

}  // namespace brelmor::json
