/*
 * Reads tide data from JSON, either straight from a text reader or from a value that is already
 * buffered. The entry points only pick the target type; the shared templates do the reading and
 * turn a failure into an error result, and the field tables below tell the record reader what each
 * type holds.
 */
#include "brelmor/core/mission/tide.h"

#include <utility>

#include "mission/read_result.h"

namespace brelmor::mission {

json::ReadResult<TideInfo> read_tide_stream(json::TextReader& r) { return read_stream_as<TideInfo>(r); }

json::ReadResult<TideInfo> read_tide_content(json::BufferedValue&& v) {
  return read_content_as<TideInfo>(std::move(v));
}

// The target is the bare list of entries, without the TideInfo record around it.
json::ReadResult<std::vector<TideEntry>> read_tide_entries_stream(json::TextReader& r) {
  return read_stream_as<std::vector<TideEntry>>(r);
}

json::ReadResult<std::vector<TideEntry>> read_tide_entries_content(json::BufferedValue&& v) {
  return read_content_as<std::vector<TideEntry>>(std::move(v));
}

}  // namespace brelmor::mission

namespace brelmor::json {

using mission::TideEntry;
using mission::TideInfo;

// Both members are required, so an entry without a time or a height is an error, not a zero
// height.
const RecordSpec<TideEntry>& RecordReader<TideEntry>::spec() {
  static const Field<TideEntry> fields[] = {
      BRELMOR_JSON_FIELD(TideEntry, time, Presence::required, false),
      BRELMOR_JSON_FIELD(TideEntry, height_m, Presence::required, false),
  };
  static const RecordSpec<TideEntry> table{"TideEntry", fields};
  return table;
}

const RecordSpec<TideInfo>& RecordReader<TideInfo>::spec() {
  // Every member has a default, so no array is ever too short.
  static const Field<TideInfo> fields[] = {
      BRELMOR_JSON_FIELD(TideInfo, port, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(TideInfo, coefficient, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(TideInfo, entries, Presence::defaulted, true),
  };
  static const RecordSpec<TideInfo> table{"TideInfo", fields};
  return table;
}

}  // namespace brelmor::json
