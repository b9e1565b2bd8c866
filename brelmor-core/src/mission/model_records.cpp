/*
 * Writes positions and tactical zones as JSON objects through the streaming writer, and supplies
 * the field tables that the record reader uses to rebuild them. The two halves share nothing but
 * the key names: the writers spell each key by hand while the tables name the members, so a
 * renamed member has to change in both places. Empty optional members are left out of the output,
 * and the tables accept that because they mark the same members optional.
 */
#include "brelmor/core/mission/model_records.h"

namespace brelmor::mission {

using json::Presence;

// The enumerator's numeric value is the index into the name array, with no range check here, so
// the array must keep the enum's order and the argument must be one of its enumerators.
std::string_view zone_shape_name(ZoneShape s) {
  return json::EnumNames<ZoneShape>::names[static_cast<size_t>(s)];
}

namespace {

// Key and value go out together or not at all, so an empty optional leaves neither a dangling key
// nor a null. The test is for presence, not for the number: a stored 0.0 is still written.
void number_if_present(json::Writer& w, std::string_view name, const std::optional<double>& v) {
  if (!v) return;
  w.key(name);
  w.number(*v);
}

}  // namespace

void write_position_json(json::Writer& w, const Position& p) {
  w.begin_object();
  w.key("latitude");
  w.number(p.latitude);
  w.key("longitude");
  w.number(p.longitude);
  number_if_present(w, "altitude_m", p.altitude_m);
  number_if_present(w, "speed_knots", p.speed_knots);
  number_if_present(w, "course_deg", p.course_deg);
  number_if_present(w, "heading_deg", p.heading_deg);
  w.key("timestamp");
  w.date(p.timestamp);
  w.end_object();
}

// The geometry members are written by presence alone, without regard to the shape, so the output
// carries whatever the zone holds.
void write_zone_json(json::Writer& w, const TacticalZone& z) {
  w.begin_object();
  w.key("id");
  w.string(z.id);
  w.key("name");
  w.string(z.name);
  w.key("zone_type");
  w.string(z.zone_type);
  w.key("shape");
  w.string(zone_shape_name(z.shape));
  w.key("color");
  w.string(z.color);
  number_if_present(w, "center_lat", z.center_lat);
  number_if_present(w, "center_lon", z.center_lon);
  number_if_present(w, "radius_nm", z.radius_nm);
  number_if_present(w, "min_lat", z.min_lat);
  number_if_present(w, "min_lon", z.min_lon);
  number_if_present(w, "max_lat", z.max_lat);
  number_if_present(w, "max_lon", z.max_lon);
  // Written even when there are no points, giving an empty array. Each point becomes a two-element
  // array in stored order, so p = {48.5, -4.5} comes out as [48.5,-4.5].
  w.key("points");
  w.begin_array();
  for (const auto& p : z.points) {
    w.begin_array();
    w.number(p[0]);
    w.number(p[1]);
    w.end_array();
  }
  w.end_array();
  if (z.remarks) {
    w.key("remarks");
    w.string(*z.remarks);
  }
  w.key("created_at");
  w.date(z.created_at);
  w.end_object();
}

}  // namespace brelmor::mission

namespace brelmor::json {

using mission::Position;
using mission::TacticalZone;

// Both statics are built on the first call, which C++ makes thread-safe, and last until the
// program ends, so the returned reference can be kept.
const RecordSpec<Position>& RecordReader<Position>::spec() {
  static const Field<Position> fields[] = {
      BRELMOR_JSON_FIELD(Position, latitude, Presence::required, false),
      BRELMOR_JSON_FIELD(Position, longitude, Presence::required, false),
      BRELMOR_JSON_FIELD(Position, altitude_m, Presence::optional, false),
      BRELMOR_JSON_FIELD(Position, speed_knots, Presence::optional, false),
      BRELMOR_JSON_FIELD(Position, course_deg, Presence::optional, false),
      BRELMOR_JSON_FIELD(Position, heading_deg, Presence::optional, false),
      BRELMOR_JSON_FIELD(Position, timestamp, Presence::required, false),
  };
  static const RecordSpec<Position> spec{"Position", fields};
  return spec;
}

// The defaulted members, zone_type, color and points, may be missing from the input although
// write_zone_json puts them in each zone it writes.
const RecordSpec<TacticalZone>& RecordReader<TacticalZone>::spec() {
  static const Field<TacticalZone> fields[] = {
      BRELMOR_JSON_FIELD(TacticalZone, id, Presence::required, false),
      BRELMOR_JSON_FIELD(TacticalZone, name, Presence::required, false),
      BRELMOR_JSON_FIELD(TacticalZone, zone_type, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(TacticalZone, shape, Presence::required, false),
      BRELMOR_JSON_FIELD(TacticalZone, color, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(TacticalZone, center_lat, Presence::optional, false),
      BRELMOR_JSON_FIELD(TacticalZone, center_lon, Presence::optional, false),
      BRELMOR_JSON_FIELD(TacticalZone, radius_nm, Presence::optional, false),
      BRELMOR_JSON_FIELD(TacticalZone, min_lat, Presence::optional, false),
      BRELMOR_JSON_FIELD(TacticalZone, min_lon, Presence::optional, false),
      BRELMOR_JSON_FIELD(TacticalZone, max_lat, Presence::optional, false),
      BRELMOR_JSON_FIELD(TacticalZone, max_lon, Presence::optional, false),
      BRELMOR_JSON_FIELD(TacticalZone, points, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(TacticalZone, remarks, Presence::optional, false),
      BRELMOR_JSON_FIELD(TacticalZone, created_at, Presence::required, false),
  };
  static const RecordSpec<TacticalZone> spec{"TacticalZone", fields};
  return spec;
}

}  // namespace brelmor::json
