// TacticalBubble and its BubbleGeometry: an area of operations under one
// coordinator, read from the sync message that announces it. Only read.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "brelmor/core/datetime.h"
#include "brelmor/core/json/read.h"
#include "brelmor/core/model/zone.h"
#include "brelmor/core/model/zone_json.h"

namespace brelmor::mission {

// The geometry members of a tactical zone. Nothing ties them to `shape`:
// a circle without a radius reads without error.
struct BubbleGeometry {
  model::ZoneShape shape = model::ZoneShape::circle;
  std::optional<double> center_lat;
  std::optional<double> center_lon;
  std::optional<double> radius_nm;
  std::optional<double> min_lat;
  std::optional<double> min_lon;
  std::optional<double> max_lat;
  std::optional<double> max_lon;
  std::vector<model::ZonePoint> points;

  friend bool operator==(const BubbleGeometry&, const BubbleGeometry&) = default;
};

struct TacticalBubble {
  std::string id;
  std::string name;
  BubbleGeometry geometry;
  std::string osc_id;
  std::vector<std::string> unit_ids;  // in the server's order
  std::string created_by;
  DateTime created_at;

  friend bool operator==(const TacticalBubble&, const TacticalBubble&) = default;
};

json::ReadResult<TacticalBubble> deserialize_bubble_stream(json::TextReader& r);
json::ReadResult<TacticalBubble> deserialize_bubble_content(json::BufferedValue&& v);

json::ReadResult<BubbleGeometry> deserialize_bubble_geometry_stream(json::TextReader& r);
json::ReadResult<BubbleGeometry> deserialize_bubble_geometry_content(json::BufferedValue&& v);

// A JSON array of strings; also serves the other identifier lists.
json::ReadResult<std::vector<std::string>> read_unit_ids_stream(json::TextReader& r);
json::ReadResult<std::vector<std::string>> read_unit_ids_content(json::BufferedValue&& v);

// The member's position in declaration order, or nullopt for a member that
// is skipped.
std::optional<size_t> visit_bubble_field(std::string_view name);
std::optional<size_t> visit_bubble_geometry_field(std::string_view name);

}  // namespace brelmor::mission

namespace brelmor::json {

template <>
struct RecordReader<mission::BubbleGeometry> {
  static const RecordSpec<mission::BubbleGeometry>& spec();
};
template <>
struct RecordReader<mission::TacticalBubble> {
  static const RecordSpec<mission::TacticalBubble>& spec();
};

}  // namespace brelmor::json
