// CrewMember: one person aboard for a mission, with the role held.
#pragma once

#include <string>
#include <vector>

#include "brelmor/core/json/read.h"

namespace brelmor::mission {

struct CrewMember {
  std::string name;
  std::string role;

  friend bool operator==(const CrewMember&, const CrewMember&) = default;
};

json::ReadResult<std::vector<CrewMember>> read_crew_stream(json::TextReader& r);
json::ReadResult<std::vector<CrewMember>> read_crew_content(json::BufferedValue&& v);

}  // namespace brelmor::mission

namespace brelmor::json {
template <>
struct RecordReader<mission::CrewMember> {
  static const RecordSpec<mission::CrewMember>& spec();
};
}  // namespace brelmor::json
