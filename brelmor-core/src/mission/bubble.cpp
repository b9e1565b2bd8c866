/*
 * Reads tactical bubbles, their geometry and their unit id lists from JSON, each from a text
 * reader or from a buffered value. The two record tables at the end describe the members and their
 * order. The same tables answer the field lookups, so names and positions are kept in one place.
 */
#include "brelmor/core/mission/bubble.h"

#include <utility>

#include "mission/read_result.h"

namespace brelmor::mission {

json::ReadResult<TacticalBubble> deserialize_bubble_stream(json::TextReader& r) {
  return read_stream_as<TacticalBubble>(r);
}

// The buffered value is handed over by move; the caller should not count on its contents
// afterwards.
json::ReadResult<TacticalBubble> deserialize_bubble_content(json::BufferedValue&& v) {
  return read_content_as<TacticalBubble>(std::move(v));
}

json::ReadResult<BubbleGeometry> deserialize_bubble_geometry_stream(json::TextReader& r) {
  return read_stream_as<BubbleGeometry>(r);
}

json::ReadResult<BubbleGeometry> deserialize_bubble_geometry_content(json::BufferedValue&& v) {
  return read_content_as<BubbleGeometry>(std::move(v));
}

json::ReadResult<std::vector<std::string>> read_unit_ids_stream(json::TextReader& r) {
  return read_stream_as<std::vector<std::string>>(r);
}

json::ReadResult<std::vector<std::string>> read_unit_ids_content(json::BufferedValue&& v) {
  return read_content_as<std::vector<std::string>>(std::move(v));
}

namespace {

// Scans the record table and returns the row number, which is also the member's position in the
// array form. The match is exact and case-sensitive; an unknown name gives an empty result rather
// than an error.
template <class T>
std::optional<size_t> field_index(std::string_view name) {
  const auto& fields = json::RecordReader<T>::spec().fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) return i;
  }
  return std::nullopt;
}

}  // namespace

// "id" gives 0 and "geometry" gives 2; reordering the table changes these answers.
std::optional<size_t> visit_bubble_field(std::string_view name) { return field_index<TacticalBubble>(name); }

// Counts within the geometry's own table, so "points" gives 8 here and nothing in the bubble's
// lookup.
std::optional<size_t> visit_bubble_geometry_field(std::string_view name) {
  return field_index<BubbleGeometry>(name);
}

}  // namespace brelmor::mission

namespace brelmor::json {

using mission::BubbleGeometry;
using mission::TacticalBubble;

const RecordSpec<BubbleGeometry>& RecordReader<BubbleGeometry>::spec() {
  // Nine elements, or eight when `points` is left out; the optional numbers
  // may be null but not missing.
  static const Field<BubbleGeometry> fields[] = {
      BRELMOR_JSON_FIELD(BubbleGeometry, shape, Presence::required, false),
      BRELMOR_JSON_FIELD(BubbleGeometry, center_lat, Presence::optional, false),
      BRELMOR_JSON_FIELD(BubbleGeometry, center_lon, Presence::optional, false),
      BRELMOR_JSON_FIELD(BubbleGeometry, radius_nm, Presence::optional, false),
      BRELMOR_JSON_FIELD(BubbleGeometry, min_lat, Presence::optional, false),
      BRELMOR_JSON_FIELD(BubbleGeometry, min_lon, Presence::optional, false),
      BRELMOR_JSON_FIELD(BubbleGeometry, max_lat, Presence::optional, false),
      BRELMOR_JSON_FIELD(BubbleGeometry, max_lon, Presence::optional, false),
      BRELMOR_JSON_FIELD(BubbleGeometry, points, Presence::defaulted, true),
  };
  static const RecordSpec<BubbleGeometry> table{"BubbleGeometry", fields};
  return table;
}

// `unit_ids` has a default, but `created_by` and `created_at` after it are required, so the array
// form still needs all seven elements.
const RecordSpec<TacticalBubble>& RecordReader<TacticalBubble>::spec() {
  static const Field<TacticalBubble> fields[] = {
      BRELMOR_JSON_FIELD(TacticalBubble, id, Presence::required, false),
      BRELMOR_JSON_FIELD(TacticalBubble, name, Presence::required, false),
      BRELMOR_JSON_FIELD(TacticalBubble, geometry, Presence::required, false),
      BRELMOR_JSON_FIELD(TacticalBubble, osc_id, Presence::required, false),
      BRELMOR_JSON_FIELD(TacticalBubble, unit_ids, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(TacticalBubble, created_by, Presence::required, false),
      BRELMOR_JSON_FIELD(TacticalBubble, created_at, Presence::required, false),
  };
  // Built on the first call and shared by later ones, so the returned reference stays good for the
  // rest of the program's normal run.
  static const RecordSpec<TacticalBubble> table{"TacticalBubble", fields};
  return table;
}

}  // namespace brelmor::json
