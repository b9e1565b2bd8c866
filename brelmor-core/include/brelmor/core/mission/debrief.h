// MissionDebrief and MissionContact: the account of a finished mission, with
// the route followed and the tracks met on the way.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "brelmor/core/datetime.h"
#include "brelmor/core/json/read.h"

namespace brelmor::mission {

struct MissionContact {
  std::string track_id;
  std::string label;
  std::string track_type;      // free text, not the track kinds
  std::string classification;  // free text, not the affiliations
  DateTime first_seen;

  friend bool operator==(const MissionContact&, const MissionContact&) = default;
};

struct MissionDebrief {
  DateTime started_at;
  DateTime ended_at;
  std::string report;
  std::optional<double> fuel_used_l;
  double distance_nm = 0;
  std::vector<std::array<double, 2>> route;  // pairs kept as they come
  std::vector<MissionContact> contacts;

  friend bool operator==(const MissionDebrief&, const MissionDebrief&) = default;
};

// JSON null gives no debrief; anything else is read as the record.
json::ReadResult<std::optional<MissionDebrief>> read_debrief_stream(json::TextReader& r);
// The caller has already taken null as no debrief.
json::ReadResult<MissionDebrief> read_debrief_content(json::BufferedValue&& v);

json::ReadResult<std::vector<MissionContact>> read_contacts_stream(json::TextReader& r);
json::ReadResult<std::vector<MissionContact>> read_contacts_content(json::BufferedValue&& v);

}  // namespace brelmor::mission

namespace brelmor::json {
template <>
struct RecordReader<mission::MissionContact> {
  static const RecordSpec<mission::MissionContact>& spec();
};
template <>
struct RecordReader<mission::MissionDebrief> {
  static const RecordSpec<mission::MissionDebrief>& spec();
};
}  // namespace brelmor::json
