// JSON form of TacticalZone: written for zone_upsert, read from sync
// payloads in place or buffered, with the zone's defaults.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "brelmor/core/json/read.h"
#include "brelmor/core/json/writer.h"
#include "brelmor/core/model/zone.h"

namespace brelmor::json {
template <>
struct EnumNames<model::ZoneShape> {
  static constexpr std::array<std::string_view, 3> kNames = {"circle", "rectangle", "polygon"};
};
template <>
struct RecordReader<model::TacticalZone> {
  static const RecordSpec<model::TacticalZone>& spec();
};
}  // namespace brelmor::json

namespace brelmor::model {

void write_zone_json(std::string& out, const TacticalZone& z);
void write_zone_json(json::Writer& w, const TacticalZone& z);
// The member "points" (no leading comma) and its array of [a,b] pairs.
void write_zone_points(std::string& out, std::span<const ZonePoint> points);

json::ReadResult<TacticalZone> deserialize_zone_stream(json::TextReader& r);
json::ReadResult<TacticalZone> deserialize_zone_content(json::BufferedValue&& v);
json::ReadResult<std::vector<TacticalZone>> read_zones_stream(json::TextReader& r);
json::ReadResult<std::vector<TacticalZone>> read_zones_content(json::BufferedValue&& v);
json::ReadResult<ZoneShape> read_zone_shape_stream(json::TextReader& r);
json::ReadResult<ZoneShape> read_zone_shape_content(json::BufferedValue&& v);
json::ReadResult<std::vector<ZonePoint>> read_points_stream(json::TextReader& r);
json::ReadResult<std::vector<ZonePoint>> read_points_content(json::BufferedValue&& v);

}  // namespace brelmor::model
