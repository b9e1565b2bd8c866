/*
 * Writes missions and their parts as JSON objects through `json::Writer`. Small helpers write one
 * key and its value; the `write_..._json` functions open an object, call the helpers in a fixed
 * order and close it. `write_mission_json` nests the others for waypoints, tide, crew, briefing
 * and debrief. Keys follow the names and order of the record tables used for reading, so a renamed
 * member must change on both sides.
 */
#include "brelmor/core/mission/mission_writer.h"

namespace brelmor::mission {

namespace {

// Keeps the key and writes null when there is no value, so a member does not vanish from the
// object. Like the other helpers it needs an object already open in `w`, and it must write exactly
// one value after the key.
void optional_number(json::Writer& w, std::string_view name, const std::optional<double>& v) {
  w.key(name);
  if (v) {
    w.number(*v);
  } else {
    w.null();
  }
}

void number(json::Writer& w, std::string_view name, double v) {
  w.key(name);
  w.number(v);
}

void text(json::Writer& w, std::string_view name, std::string_view v) {
  w.key(name);
  w.string(v);
}

void date(json::Writer& w, std::string_view name, DateTime v) {
  w.key(name);
  w.date(v);
}

// Each pair becomes an inner array, so (1, 2) and (3, 4) give [[1,2],[3,4]]; an empty list gives
// [].
void pairs(json::Writer& w, std::string_view name, const std::vector<std::array<double, 2>>& list) {
  w.key(name);
  w.begin_array();
  for (const auto& p : list) {
    w.begin_array();
    w.number(p[0]);
    w.number(p[1]);
    w.end_array();
  }
  w.end_array();
}

void texts(json::Writer& w, std::string_view name, const std::vector<std::string>& list) {
  w.key(name);
  w.begin_array();
  for (const auto& s : list) w.string(s);
  w.end_array();
}

void integer(json::Writer& w, std::string_view name, uint64_t v) {
  w.key(name);
  w.integer(v);
}

// An array holding each item as `write_one` writes it.
template <class T, class WriteOne>
void items(json::Writer& w, std::string_view name, const std::vector<T>& list, WriteOne write_one) {
  // The key comes first even for an empty list, which is written as an empty array rather than
  // left out.
  w.key(name);
  w.begin_array();
  for (const auto& item : list) write_one(w, item);
  w.end_array();
}

// The value as `write_one` writes it, or null.
template <class T, class WriteOne>
void optional_value(json::Writer& w, std::string_view name, const std::optional<T>& v, WriteOne write_one) {
  w.key(name);
  // `write_one` is not called for an absent value, so it may take a plain reference and need not
  // test for one.
  if (v) {
    write_one(w, *v);
  } else {
    w.null();
  }
}

// Has the shape that `items` expects of `write_one`, so `write_debrief_json` can pass it by name.
void write_contact_json(json::Writer& w, const MissionContact& c) {
  w.begin_object();
  text(w, "track_id", c.track_id);
  text(w, "label", c.label);
  text(w, "track_type", c.track_type);
  text(w, "classification", c.classification);
  date(w, "first_seen", c.first_seen);
  w.end_object();
}

}  // namespace

void write_waypoint_json(json::Writer& w, const MissionWaypoint& p) {
  w.begin_object();
  text(w, "name", p.name);
  number(w, "latitude", p.latitude);
  number(w, "longitude", p.longitude);
  // Written even when empty, as an array without elements.
  texts(w, "landmark_ids", p.landmark_ids);
  text(w, "observations", p.observations);
  optional_number(w, "course_override", p.course_override);
  optional_number(w, "distance_override", p.distance_override);
  w.end_object();
}

void write_tide_json(json::Writer& w, const TideInfo& t) {
  w.begin_object();
  text(w, "port", t.port);
  text(w, "coefficient", t.coefficient);
  // The entry writer is a lambda because tide entries are written nowhere else here; its own `w`
  // hides the outer one, and both are the same writer.
  items(w, "entries", t.entries, [](json::Writer& w, const TideEntry& e) {
    w.begin_object();
    text(w, "time", e.time);
    number(w, "height_m", e.height_m);
    w.end_object();
  });
  w.end_object();
}

void write_crew_member_json(json::Writer& w, const CrewMember& c) {
  w.begin_object();
  text(w, "name", c.name);
  text(w, "role", c.role);
  w.end_object();
}

void write_briefing_json(json::Writer& w, const MissionBriefing& b) {
  w.begin_object();
  date(w, "captured_at", b.captured_at);
  text(w, "source", b.source);
  number(w, "wind_speed_kts", b.wind_speed_kts);
  number(w, "wind_direction_deg", b.wind_direction_deg);
  number(w, "wind_gusts_kts", b.wind_gusts_kts);
  // The writer's integer form takes an unsigned 64-bit value, so the scale is converted explicitly
  // and appears without a fraction.
  integer(w, "beaufort", static_cast<uint64_t>(b.beaufort));
  text(w, "beaufort_label", b.beaufort_label);
  number(w, "wave_height_m", b.wave_height_m);
  number(w, "swell_height_m", b.swell_height_m);
  number(w, "swell_direction_deg", b.swell_direction_deg);
  number(w, "swell_period_s", b.swell_period_s);
  integer(w, "douglas_degree", static_cast<uint64_t>(b.douglas_degree));
  text(w, "sea_state_label", b.sea_state_label);
  number(w, "current_speed_kts", b.current_speed_kts);
  number(w, "current_direction_deg", b.current_direction_deg);
  optional_number(w, "air_temperature_c", b.air_temperature_c);
  optional_number(w, "pressure_hpa", b.pressure_hpa);
  integer(w, "ais_vessels", b.ais_vessels);
  w.end_object();
}

void write_debrief_json(json::Writer& w, const MissionDebrief& d) {
  w.begin_object();
  date(w, "started_at", d.started_at);
  date(w, "ended_at", d.ended_at);
  text(w, "report", d.report);
  optional_number(w, "fuel_used_l", d.fuel_used_l);
  number(w, "distance_nm", d.distance_nm);
  pairs(w, "route", d.route);
  items(w, "contacts", d.contacts, write_contact_json);
  w.end_object();
}

// The geometry is written inline as a nested object, so its begin and end must stay balanced
// before `osc_id`, or the remaining members would land inside it.
void write_bubble_json(json::Writer& w, const TacticalBubble& b) {
  w.begin_object();
  text(w, "id", b.id);
  text(w, "name", b.name);
  w.key("geometry");
  w.begin_object();
  const BubbleGeometry& g = b.geometry;
  // The shape goes out as its name, not its number.
  text(w, "shape", model::zone_shape_name(g.shape));
  // All the optional numbers are written whatever the shape is, with null for those that are
  // unset.
  optional_number(w, "center_lat", g.center_lat);
  optional_number(w, "center_lon", g.center_lon);
  optional_number(w, "radius_nm", g.radius_nm);
  optional_number(w, "min_lat", g.min_lat);
  optional_number(w, "min_lon", g.min_lon);
  optional_number(w, "max_lat", g.max_lat);
  optional_number(w, "max_lon", g.max_lon);
  pairs(w, "points", g.points);
  w.end_object();
  text(w, "osc_id", b.osc_id);
  texts(w, "unit_ids", b.unit_ids);
  text(w, "created_by", b.created_by);
  date(w, "created_at", b.created_at);
  w.end_object();
}

void write_mission_json(json::Writer& w, const Mission& m) {
  w.begin_object();
  text(w, "id", m.id);
  text(w, "unit_id", m.unit_id);
  text(w, "title", m.title);
  date(w, "scheduled_at", m.scheduled_at);
  text(w, "time_zone", m.time_zone);
  number(w, "declination_deg", m.declination_deg);
  items(w, "speeds_kn", m.speeds_kn, [](json::Writer& w, double s) { w.number(s); });
  number(w, "cruise_speed_kn", m.cruise_speed_kn);
  optional_number(w, "fuel_lph", m.fuel_lph);
  number(w, "fuel_margin_pct", m.fuel_margin_pct);
  items(w, "waypoints", m.waypoints, write_waypoint_json);
  w.key("tide");
  // `tide` is a plain member, not an optional, so its object is always written and only its
  // contents may be empty.
  write_tide_json(w, m.tide);
  text(w, "notes", m.notes);
  text(w, "status", mission_status_name(m.status));
  text(w, "created_by", m.created_by);
  date(w, "created_at", m.created_at);
  date(w, "updated_at", m.updated_at);
  optional_value(w, "sent_at", m.sent_at, [](json::Writer& w, DateTime d) { w.date(d); });
  optional_value(w, "zone", m.zone, [](json::Writer& w, const model::TacticalZone& z) {
    // The zone's writer fills a string rather than a `json::Writer`, so the zone is built apart
    // and inserted with `raw`. That text must be one complete JSON value, as it stands directly
    // after the key.
    std::string zone;
    model::write_zone_json(zone, z);
    w.raw(zone);
  });
  items(w, "crew", m.crew, write_crew_member_json);
  optional_value(w, "briefing", m.briefing, write_briefing_json);
  optional_value(w, "debrief", m.debrief, write_debrief_json);
  w.end_object();
}

// Convenience form for callers holding a string: the writer refers to `out` only during this call.
// Because the name is overloaded, it cannot be passed to `items` by name alone as the other
// writers are.
void write_mission_json(std::string& out, const Mission& m) {
  json::Writer w(out);
  write_mission_json(w, m);
}

}  // namespace brelmor::mission
