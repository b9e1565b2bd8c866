// The tactical-model records that mission, device and bubble records hold:
// Position (a device's last fix), TacticalZone (a mission's zone) and
// ZoneShape (a bubble's shape), with the readers and writers used here.
//
// These are kept here, in this namespace, until the tactical model's own
// records are merged; then this header only brings those names in.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "brelmor/core/datetime.h"
#include "brelmor/core/json/read.h"
#include "brelmor/core/json/writer.h"

namespace brelmor::mission {

struct Position {
  double latitude = 0;
  double longitude = 0;
  std::optional<double> altitude_m;
  std::optional<double> speed_knots;
  std::optional<double> course_deg;
  std::optional<double> heading_deg;
  DateTime timestamp;

  friend bool operator==(const Position&, const Position&) = default;
};

enum class ZoneShape { circle, rectangle, polygon };

struct TacticalZone {
  std::string id;
  std::string name;
  std::string zone_type = "surveillance";
  ZoneShape shape = ZoneShape::circle;
  std::string color = "#EF4444";
  std::optional<double> center_lat;
  std::optional<double> center_lon;
  std::optional<double> radius_nm;
  std::optional<double> min_lat;
  std::optional<double> min_lon;
  std::optional<double> max_lat;
  std::optional<double> max_lon;
  std::vector<std::array<double, 2>> points;
  std::optional<std::string> remarks;
  DateTime created_at;

  friend bool operator==(const TacticalZone&, const TacticalZone&) = default;
};

std::string_view zone_shape_name(ZoneShape s);

// Compact objects; absent optional members are left out.
void write_position_json(json::Writer& w, const Position& p);
void write_zone_json(json::Writer& w, const TacticalZone& z);

}  // namespace brelmor::mission

namespace brelmor::json {
template <>
struct EnumNames<mission::ZoneShape> {
  static constexpr std::array<std::string_view, 3> names{"circle", "rectangle", "polygon"};
};
template <>
struct RecordReader<mission::Position> {
  static const RecordSpec<mission::Position>& spec();
};
template <>
struct RecordReader<mission::TacticalZone> {
  static const RecordSpec<mission::TacticalZone>& spec();
};
}  // namespace brelmor::json
