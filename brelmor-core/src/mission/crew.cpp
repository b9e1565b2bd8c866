/*
 * Reads crew lists from JSON, from a text reader or a buffered value, with a record table
 * describing one member.
 */
#include "brelmor/core/mission/crew.h"

#include <utility>

#include "mission/read_result.h"

namespace brelmor::mission {

json::ReadResult<std::vector<CrewMember>> read_crew_stream(json::TextReader& r) {
  return read_stream_as<std::vector<CrewMember>>(r);
}

json::ReadResult<std::vector<CrewMember>> read_crew_content(json::BufferedValue&& v) {
  return read_content_as<std::vector<CrewMember>>(std::move(v));
}

}  // namespace brelmor::mission

namespace brelmor::json {

using mission::CrewMember;

// `role` is last and has a default, so a one-element array holding just the name reads, while an
// empty array lacks the required `name`.
const RecordSpec<CrewMember>& RecordReader<CrewMember>::spec() {
  static const Field<CrewMember> fields[] = {
      BRELMOR_JSON_FIELD(CrewMember, name, Presence::required, false),
      BRELMOR_JSON_FIELD(CrewMember, role, Presence::defaulted, true),
  };
  static const RecordSpec<CrewMember> table{"CrewMember", fields};
  return table;
}

}  // namespace brelmor::json
