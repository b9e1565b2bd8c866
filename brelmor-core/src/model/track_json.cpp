/*
 * Converts tracks between JSON and their struct, and writes single parts of a track for updates.
 * The field table drives reading; writing is by hand into a string, with positions, trails and
 * photos left to their own writers. The Writer variants first let the writer settle its separator
 * and then append to its buffer, so that step must come before any direct output. Keys and
 * optional members must stay in line with the table.
 */
#include "brelmor/core/model/track_json.h"

#include "model/read_helpers.h"
#include "model/write_helpers.h"

namespace brelmor::json {

const RecordSpec<model::Track>& RecordReader<model::Track>::spec() {
  using model::Track;
  // In the array form only trail, modified_by, created_by and photos may be
  // left out at the end; updated_at, last, never may.
  static const Field<Track> fields[] = {
      BRELMOR_JSON_FIELD(Track, id, Presence::required, false),
      BRELMOR_JSON_FIELD(Track, track_type, Presence::required, false),
      BRELMOR_JSON_FIELD(Track, classification, Presence::required, false),
      BRELMOR_JSON_FIELD(Track, label, Presence::required, false),
      BRELMOR_JSON_FIELD(Track, callsign, Presence::optional, false),
      BRELMOR_JSON_FIELD(Track, mmsi, Presence::optional, false),
      BRELMOR_JSON_FIELD(Track, vessel_type, Presence::optional, false),
      BRELMOR_JSON_FIELD(Track, position, Presence::required, false),
      BRELMOR_JSON_FIELD(Track, trail, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(Track, remarks, Presence::optional, false),
      BRELMOR_JSON_FIELD(Track, stanag1166, Presence::optional, false),
      BRELMOR_JSON_FIELD(Track, nationality, Presence::optional, false),
      BRELMOR_JSON_FIELD(Track, source_id, Presence::required, false),
      BRELMOR_JSON_FIELD(Track, modified_by, Presence::optional, true),
      BRELMOR_JSON_FIELD(Track, created_by, Presence::optional, true),
      BRELMOR_JSON_FIELD(Track, photos, Presence::defaulted, true),
      BRELMOR_JSON_FIELD(Track, updated_at, Presence::required, false),
  };
  // Static like the table it is built from, so callers can hold the reference.
  static const RecordSpec<Track> s{"Track", fields};
  return s;
}

}  // namespace brelmor::json

namespace brelmor::model {

// Adds the track to whatever the writer has open, using the same text as the string overload.
void write_track_json(json::Writer& w, const Track& t) {
  w.raw({});  // lets the writer place its comma or colon
  write_track_json(w.out(), t);
}

void write_track_json(std::string& out, const Track& t) {
  out += '{';
  detail::string_member(out, "id", t.id, true);
  detail::string_member(out, "track_type", track_kind_name(t.track_type));
  detail::string_member(out, "classification", affiliation_name(t.classification));
  detail::string_member(out, "label", t.label);
  detail::opt_string_member(out, "callsign", t.callsign);
  // The number is written unquoted, and a track without one has no mmsi key at all.
  if (t.mmsi) {
    out += ",\"mmsi\":";
    out += std::to_string(*t.mmsi);
  }
  detail::opt_string_member(out, "vessel_type", t.vessel_type);
  out += ",\"position\":";
  write_position_json(out, t.position);
  // Unlike the photos below, the trail is written even when it is empty, as [].
  out += ",\"trail\":";
  write_trail_json(out, t.trail);
  detail::opt_string_member(out, "remarks", t.remarks);
  detail::opt_string_member(out, "stanag1166", t.stanag1166);
  detail::opt_string_member(out, "nationality", t.nationality);
  detail::string_member(out, "source_id", t.source_id);
  detail::opt_string_member(out, "modified_by", t.modified_by);
  detail::opt_string_member(out, "created_by", t.created_by);
  // An empty list is left out to keep the record short; the table marks photos as defaulted, so
  // reading such a track back gives an empty list again.
  if (!t.photos.empty()) write_json_photos_field(out, t.photos);
  // The last member is unconditional and brings its own comma, which holds whichever optional
  // members were skipped, since id is always written before it.
  out += ",\"updated_at\":";
  detail::date_value(out, t.updated_at);
  out += '}';
}

void write_position_sync(json::Writer& w, const Position& p) { write_position_json(w, p); }

// Writes a key and its value, so an object must be open in the writer. The key goes through the
// writer to keep its comma state right, and the empty raw call then settles the colon before the
// array is appended directly.
void write_trail_sync(json::Writer& w, std::span<const Position> trail) {
  w.key("trail");
  w.raw({});
  write_trail_json(w.out(), trail);
}

// Writes "photos":[] for an empty list, where write_track_json would omit the key, so a reader of
// this output sees the emptiness stated.
void write_photos_sync(json::Writer& w, std::span<const TrackPhoto> photos) {
  w.key("photos");
  w.raw({});
  w.out() += '[';
  for (size_t i = 0; i < photos.size(); ++i) {
    if (i) w.out() += ',';
    write_photo_json(w.out(), photos[i]);
  }
  w.out() += ']';
}

std::string track_to_json(const Track& t) {
  std::string out;
  // A size estimate to avoid repeated growth, not a limit: 100 trail points and 2 photos reserve
  // 512 + 16000 + 192 = 16704 bytes, and longer text still fits because the string grows.
  out.reserve(512 + 160 * t.trail.size() + 96 * t.photos.size());
  write_track_json(out, t);
  return out;
}

// Elements are separated by the loop, as the track writer adds nothing around its own braces.
void write_tracks_json(std::string& out, std::span<const Track> tracks) {
  out += '[';
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (i) out += ',';
    write_track_json(out, tracks[i]);
  }
  out += ']';
}

// For text that holds exactly one track; the stream variant reads from a reader already in use.
json::ReadResult<Track> deserialize_track_json(std::string_view whole_text) { return json::read_json<Track>(whole_text); }
json::ReadResult<Track> deserialize_track_stream(json::TextReader& r) { return detail::read_stream<Track>(r); }
json::ReadResult<std::vector<Track>> read_tracks_stream(json::TextReader& r) {
  return detail::read_stream<std::vector<Track>>(r);
}
json::ReadResult<Track> deserialize_track_content(json::BufferedValue&& v) {
  return detail::read_content<Track>(std::move(v));
}
// Consumes the buffered value and returns either the full list or the error, with no partial list.
json::ReadResult<std::vector<Track>> read_tracks_content(json::BufferedValue&& v) {
  return detail::read_content<std::vector<Track>>(std::move(v));
}

// Exact lookup that reports an unknown name as an error, whereas track_kind_name falls back to
// "manual" in the other direction.
json::ReadResult<TrackKind> visit_track_kind_name(std::string_view name) {
  return detail::enum_from_name<TrackKind>(name);
}
json::ReadResult<Affiliation> visit_affiliation_name(std::string_view name) {
  return detail::enum_from_name<Affiliation>(name);
}

}  // namespace brelmor::model
