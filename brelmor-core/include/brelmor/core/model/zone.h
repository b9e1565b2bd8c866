// TacticalZone: an area marked on the shared picture (circle, rectangle or
// polygon). The client only carries it: no geometry is checked or tied to
// the shape.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/core/datetime.h"

namespace brelmor::model {

enum class ZoneShape : uint8_t { circle, rectangle, polygon };

std::string_view zone_shape_name(ZoneShape s);

// A point as [longitude, latitude] (GeoJSON order).
using ZonePoint = std::array<double, 2>;

struct TacticalZone {
  std::string id;
  std::string name;
  std::string zone_type = "surveillance";
  ZoneShape shape = ZoneShape::polygon;
  std::string color = "#EF4444";
  std::optional<double> center_lat;
  std::optional<double> center_lon;
  std::optional<double> radius_nm;
  std::optional<double> min_lat;
  std::optional<double> min_lon;
  std::optional<double> max_lat;
  std::optional<double> max_lon;
  std::vector<ZonePoint> points;
  std::optional<std::string> remarks;
  DateTime created_at;

  friend bool operator==(const TacticalZone&, const TacticalZone&) = default;
};

// The values a zone takes when its member is absent.
std::string default_zone_type();   // "surveillance"
std::string default_zone_color();  // "#EF4444"

}  // namespace brelmor::model
