/*
 * Reads mission debriefs and contact lists from JSON, each from a text reader or a buffered value.
 * The debrief table has a `contacts` row whose elements are described by the contact table, so a
 * change to the latter also affects whole debriefs.
 */
#include "brelmor/core/mission/debrief.h"

#include <utility>

#include "mission/read_result.h"

namespace brelmor::mission {

// May succeed with no debrief at all, unlike the buffered form, whose result is a plain
// `MissionDebrief`.
json::ReadResult<std::optional<MissionDebrief>> read_debrief_stream(json::TextReader& r) {
  return read_stream_as<std::optional<MissionDebrief>>(r);
}

json::ReadResult<MissionDebrief> read_debrief_content(json::BufferedValue&& v) {
  return read_content_as<MissionDebrief>(std::move(v));
}

json::ReadResult<std::vector<MissionContact>> read_contacts_stream(json::TextReader& r) {
  return read_stream_as<std::vector<MissionContact>>(r);
}

json::ReadResult<std::vector<MissionContact>> read_contacts_content(json::BufferedValue&& v) {
  return read_content_as<std::vector<MissionContact>>(std::move(v));
}

}  // namespace brelmor::mission

namespace brelmor::json {

using mission::MissionContact;
using mission::MissionDebrief;

// Three of the five members have defaults, but `first_seen` is required and comes last, so an
// array needs all five elements.
const RecordSpec<MissionContact>& RecordReader<MissionContact>::spec() {
  static const Field<MissionContact> fields[] = {
      BRELMOR_JSON_FIELD(MissionContact, track_id, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionContact, label, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(MissionContact, track_type, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(MissionContact, classification, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(MissionContact, first_seen, Presence::required, false),
  };
  static const RecordSpec<MissionContact> table{"MissionContact", fields};
  return table;
}

// The shortest array ends at `distance_nm`, the fifth row and the last required one. `report` and
// `fuel_used_l` stand before it, so their defaults cannot shorten the array further; a sixth
// element is the route.
const RecordSpec<MissionDebrief>& RecordReader<MissionDebrief>::spec() {
  // Five to seven elements: the route and the contacts may be left out.
  static const Field<MissionDebrief> fields[] = {
      BRELMOR_JSON_FIELD(MissionDebrief, started_at, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionDebrief, ended_at, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionDebrief, report, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(MissionDebrief, fuel_used_l, Presence::optional, true),
      BRELMOR_JSON_FIELD(MissionDebrief, distance_nm, Presence::required, false),
      BRELMOR_JSON_FIELD(MissionDebrief, route, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(MissionDebrief, contacts, Presence::defaulted, true),
  };
  static const RecordSpec<MissionDebrief> table{"MissionDebrief", fields};
  return table;
}

}  // namespace brelmor::json
