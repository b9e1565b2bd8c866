/*
 * Turns decoded GPS sentences and AIS messages into changes on tracks. GPS data goes to the
 * own-ship track given by the caller; AIS data goes to the map, where a position creates or
 * updates the vessel's track and static data only completes a track already there. Times come from
 * the caller's clock value, not from the messages.
 */
#include "brelmor/client/acquisition/track_updates.h"

#include <string>
#include <variant>

#include "brelmor/core/model/trail.h"
#include "brelmor/core/white_space.h"

namespace brelmor::client::acquisition {

namespace {

// Speed and course missing from the fix are carried over from the old position, but the old
// heading is not: without one, heading takes the resulting course. With an old course of 80 and an
// old heading of 85, a fix giving neither yields 80 for both.
model::Position position_from_fix(const nmea::GpsFix& fix, const model::Position& old, DateTime now) {
  model::Position p;
  p.latitude = fix.latitude;
  p.longitude = fix.longitude;
  p.altitude_m = fix.altitude_m;
  p.speed_knots = fix.speed_knots ? fix.speed_knots : old.speed_knots;
  p.course_deg = fix.course_deg ? fix.course_deg : old.course_deg;
  p.heading_deg = fix.heading_deg ? fix.heading_deg : p.course_deg;
  p.timestamp = now;
  return p;
}

model::Position position_from_ais(const nmea::AisPosition& a, DateTime now) {
  model::Position p;
  p.latitude = a.latitude;
  p.longitude = a.longitude;
  p.speed_knots = a.speed_knots;
  p.course_deg = a.course_deg;
  p.heading_deg = a.heading_deg;
  p.timestamp = now;
  return p;
}

model::Track* find_ais(model::TrackMap& map, uint32_t mmsi) {
  return model::track_map_find(map, model::AisTrackId(mmsi).view());
}

}  // namespace

void apply_gps_sentence(model::Track& own_ship, const nmea::GpsSentence& sentence, DateTime now) {
  if (const auto* fix = std::get_if<nmea::GpsFix>(&sentence)) {
    model::push_trail_point(own_ship, position_from_fix(*fix, own_ship.position, now), now);
  } else if (const auto* vtg = std::get_if<nmea::VtgReading>(&sentence)) {
    // Changes the current position without adding a trail point or touching its timestamp; the
    // next fix lacking these values inherits them.
    if (vtg->speed_knots) own_ship.position.speed_knots = vtg->speed_knots;
    if (vtg->course_true) own_ship.position.course_deg = vtg->course_true;
  }
}

model::Track& upsert_ais_track(model::TrackMap& map, uint32_t mmsi, const model::Position& position,
                               std::string_view source_id, DateTime now) {
  if (auto* t = find_ais(map, mmsi)) {
    model::push_trail_point(*t, position, now);
    return *t;
  }
  std::string key = model::ais_track_id(mmsi);
  // The vessel may already be known under another id. That track is moved to the AIS key, keeping
  // its label and other details, so one MMSI does not end up with two tracks.
  if (const model::Track* same = model::track_map_find_mmsi(map, mmsi)) {
    // Copied first, because same points into the map entry about to be removed.
    std::string old_id = same->id;
    auto moved = model::track_map_remove(map, old_id);
    moved->id = key;
    moved->track_type = model::TrackKind::ais;
    model::track_map_insert(map, key, std::move(*moved));
    auto& rekeyed = *model::track_map_find(map, key);
    model::push_trail_point(rekeyed, position, now);
    return rekeyed;
  }
  model::Track t;
  t.id = key;
  t.track_type = model::TrackKind::ais;
  t.classification = model::Affiliation::neutral;
  t.label = std::to_string(mmsi);
  t.mmsi = mmsi;
  t.position = position;
  t.source_id = std::string(source_id);
  t.updated_at = now;
  model::track_map_insert(map, key, std::move(t));
  // Looked up again because t has been moved from; the caller needs the track held by the map.
  auto& created = *model::track_map_find(map, key);
  model::push_trail_point(created, position, now);
  return created;
}

// Padding and spaces can alternate, so both are stripped until a pass changes nothing: "FOO @ @"
// becomes "FOO @ ", then "FOO ", then "FOO". A name that is all padding leaves the current label.
void set_label_from_ais_name(model::Track& track, std::string_view name) {
  for (;;) {
    std::string_view before = name;
    name = trim_white_space(name);
    while (!name.empty() && name.front() == '@') name.remove_prefix(1);
    while (!name.empty() && name.back() == '@') name.remove_suffix(1);
    if (name == before) break;
  }
  if (!name.empty()) track.label = std::string(name);
}

void apply_ais_message(model::TrackMap& map, const nmea::AisMessage& m, std::string_view client_id, DateTime now) {
  using nmea::AisKind;
  switch (m.kind) {
    case AisKind::position_report:
      if (m.position.available()) upsert_ais_track(map, m.mmsi, position_from_ais(m.position, now), client_id, now);
      break;
    case AisKind::extended_position_report:
      if (m.position.available()) {
        auto& t = upsert_ais_track(map, m.mmsi, position_from_ais(m.position, now), client_id, now);
        set_label_from_ais_name(t, m.name);
      } else if (auto* t = find_ais(map, m.mmsi)) {
        set_label_from_ais_name(*t, m.name);
      }
      break;
    case AisKind::static_voyage_data:
      // Looks only under the AIS key: static data arriving before the vessel's first usable
      // position is dropped, and the label stays the MMSI until a name comes again.
      if (auto* t = find_ais(map, m.mmsi)) {
        set_label_from_ais_name(*t, m.name);
        auto callsign = trim_white_space(m.callsign);
        if (!callsign.empty()) t->callsign = std::string(callsign);
        auto destination = trim_white_space(m.destination);
        if (!destination.empty()) t->remarks = "Destination : " + std::string(destination);
      }
      break;
    case AisKind::static_data_part_a:
      if (auto* t = find_ais(map, m.mmsi)) set_label_from_ais_name(*t, m.name);
      break;
    case AisKind::base_station_report:
    case AisKind::static_data_part_b:
      break;
  }
}

}  // namespace brelmor::client::acquisition
