// TideInfo and TideEntry: the tide of a mission as the operator typed it.
// The coefficient and the times are free text, never parsed.
#pragma once

#include <string>
#include <vector>

#include "brelmor/core/json/read.h"

namespace brelmor::mission {

struct TideEntry {
  std::string time;  // "PM 06H12" or whatever was typed
  double height_m = 0;

  friend bool operator==(const TideEntry&, const TideEntry&) = default;
};

// Every member has a default, so {} and [] are the empty tide.
struct TideInfo {
  std::string port;
  std::string coefficient;
  std::vector<TideEntry> entries;

  friend bool operator==(const TideInfo&, const TideInfo&) = default;
};

json::ReadResult<TideInfo> read_tide_stream(json::TextReader& r);
json::ReadResult<TideInfo> read_tide_content(json::BufferedValue&& v);
json::ReadResult<std::vector<TideEntry>> read_tide_entries_stream(json::TextReader& r);
json::ReadResult<std::vector<TideEntry>> read_tide_entries_content(json::BufferedValue&& v);

}  // namespace brelmor::mission

namespace brelmor::json {
template <>
struct RecordReader<mission::TideEntry> {
  static const RecordSpec<mission::TideEntry>& spec();
};
template <>
struct RecordReader<mission::TideInfo> {
  static const RecordSpec<mission::TideInfo>& spec();
};
}  // namespace brelmor::json
