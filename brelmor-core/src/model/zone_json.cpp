/*
 * Reads and writes tactical zones as JSON. Reading is driven by a static table that gives each
 * member its presence rule and, where it may be missing, a default; the stream and content
 * functions apply the readers to a text reader or to an already buffered value. Writing does not
 * use the table: it appends the members by hand in a fixed order. A member added or renamed
 * therefore has to be changed in both places.
 */
#include "brelmor/core/model/zone_json.h"

#include <type_traits>

#include "model/read_helpers.h"
#include "model/write_helpers.h"

namespace brelmor::json {
namespace {

// type_identity_t keeps the setter out of template deduction. T comes from the field alone, and a
// captureless lambda can then convert to the function pointer; otherwise deduction would fail on
// it.
template <class T>
Field<T> with_default(Field<T> f, std::type_identity_t<void (*)(T&)> set) {
  f.set_default = set;
  return f;
}

}  // namespace

// Both tables are local statics, built once on the first call, so the returned reference stays
// valid.
const RecordSpec<model::TacticalZone>& RecordReader<model::TacticalZone>::spec() {
  using model::TacticalZone;
  static const Field<TacticalZone> fields[] = {
      BRELMOR_JSON_FIELD(TacticalZone, id, Presence::required, false),
      BRELMOR_JSON_FIELD(TacticalZone, name, Presence::required, false),
      with_default(BRELMOR_JSON_FIELD(TacticalZone, zone_type, Presence::defaulted, true),
                   [](TacticalZone& z) { z.zone_type = model::default_zone_type(); }),
      BRELMOR_JSON_FIELD(TacticalZone, shape, Presence::required, false),
      with_default(BRELMOR_JSON_FIELD(TacticalZone, color, Presence::defaulted, true),
                   [](TacticalZone& z) { z.color = model::default_zone_color(); }),
      BRELMOR_JSON_FIELD(TacticalZone, center_lat, Presence::optional, false),
      BRELMOR_JSON_FIELD(TacticalZone, center_lon, Presence::optional, false),
      BRELMOR_JSON_FIELD(TacticalZone, radius_nm, Presence::optional, false),
      BRELMOR_JSON_FIELD(TacticalZone, min_lat, Presence::optional, false),
      BRELMOR_JSON_FIELD(TacticalZone, min_lon, Presence::optional, false),
      BRELMOR_JSON_FIELD(TacticalZone, max_lat, Presence::optional, false),
      BRELMOR_JSON_FIELD(TacticalZone, max_lon, Presence::optional, false),
      with_default(BRELMOR_JSON_FIELD(TacticalZone, points, Presence::defaulted, true),
                   [](TacticalZone& z) { z.points.clear(); }),
      BRELMOR_JSON_FIELD(TacticalZone, remarks, Presence::optional, false),
      BRELMOR_JSON_FIELD(TacticalZone, created_at, Presence::required, false),
  };
  static const RecordSpec<TacticalZone> s{"TacticalZone", fields};
  return s;
}

}  // namespace brelmor::json

namespace brelmor::model {

// The object is appended straight to the writer's string, so the writer has to put its separator
// there first.
void write_zone_json(json::Writer& w, const TacticalZone& z) {
  w.raw({});  // lets the writer place its comma or colon
  write_zone_json(w.out(), z);
}

// Writes the member without a leading comma, which is left to the caller. Two points come out as
// "points":[[a,b],[c,d]], and none as "points":[].
void write_zone_points(std::string& out, std::span<const ZonePoint> points) {
  out += "\"points\":[";
  for (size_t i = 0; i < points.size(); ++i) {
    if (i) out += ',';
    out += '[';
    json::append_number(out, points[i][0]);
    out += ',';
    json::append_number(out, points[i][1]);
    out += ']';
  }
  out += ']';
}

// Only id is flagged as first; later members bring their own comma. Optional members without a
// value are left out altogether, while points is written even when empty.
void write_zone_json(std::string& out, const TacticalZone& z) {
  out += '{';
  detail::string_member(out, "id", z.id, true);
  detail::string_member(out, "name", z.name);
  detail::string_member(out, "zone_type", z.zone_type);
  detail::string_member(out, "shape", zone_shape_name(z.shape));
  detail::string_member(out, "color", z.color);
  detail::opt_number_member(out, "center_lat", z.center_lat);
  detail::opt_number_member(out, "center_lon", z.center_lon);
  detail::opt_number_member(out, "radius_nm", z.radius_nm);
  detail::opt_number_member(out, "min_lat", z.min_lat);
  detail::opt_number_member(out, "min_lon", z.min_lon);
  detail::opt_number_member(out, "max_lat", z.max_lat);
  detail::opt_number_member(out, "max_lon", z.max_lon);
  // write_zone_points() does not go through key(), so its comma is added here.
  out += ',';
  write_zone_points(out, z.points);
  detail::opt_string_member(out, "remarks", z.remarks);
  out += ",\"created_at\":";
  detail::date_value(out, z.created_at);
  out += '}';
}

json::ReadResult<TacticalZone> deserialize_zone_stream(json::TextReader& r) {
  return detail::read_stream<TacticalZone>(r);
}
// The content variants take over the buffered value; the caller should not use it afterwards.
json::ReadResult<TacticalZone> deserialize_zone_content(json::BufferedValue&& v) {
  return detail::read_content<TacticalZone>(std::move(v));
}
json::ReadResult<std::vector<TacticalZone>> read_zones_stream(json::TextReader& r) {
  return detail::read_stream<std::vector<TacticalZone>>(r);
}
json::ReadResult<std::vector<TacticalZone>> read_zones_content(json::BufferedValue&& v) {
  return detail::read_content<std::vector<TacticalZone>>(std::move(v));
}
json::ReadResult<ZoneShape> read_zone_shape_stream(json::TextReader& r) { return detail::read_stream<ZoneShape>(r); }
json::ReadResult<ZoneShape> read_zone_shape_content(json::BufferedValue&& v) {
  return detail::read_content<ZoneShape>(std::move(v));
}
json::ReadResult<std::vector<ZonePoint>> read_points_stream(json::TextReader& r) {
  return detail::read_stream<std::vector<ZonePoint>>(r);
}
json::ReadResult<std::vector<ZonePoint>> read_points_content(json::BufferedValue&& v) {
  return detail::read_content<std::vector<ZonePoint>>(std::move(v));
}

}  // namespace brelmor::model
