/*
 * Converts positions, position trails and track photos between JSON and their structs. The field
 * tables drive reading, and the entry points at the end only choose the target type and the
 * source. Writing appends to a string, and the writers nest: a trail calls the position writer for
 * each point, and the photo list calls the photo writer. The caller is responsible for any
 * separator before a value.
 */
#include "brelmor/core/model/position_json.h"

#include "model/read_helpers.h"
#include "model/write_helpers.h"

namespace brelmor::json {

// Latitude, longitude and timestamp must be present; the other members stay empty when their keys
// are missing, which matches what write_position_json leaves out.
const RecordSpec<model::Position>& RecordReader<model::Position>::spec() {
  using model::Position;
  static const Field<Position> fields[] = {
      BRELMOR_JSON_FIELD(Position, latitude, Presence::required, false),
      BRELMOR_JSON_FIELD(Position, longitude, Presence::required, false),
      BRELMOR_JSON_FIELD(Position, altitude_m, Presence::optional, false),
      BRELMOR_JSON_FIELD(Position, speed_knots, Presence::optional, false),
      BRELMOR_JSON_FIELD(Position, course_deg, Presence::optional, false),
      BRELMOR_JSON_FIELD(Position, heading_deg, Presence::optional, false),
      BRELMOR_JSON_FIELD(Position, timestamp, Presence::required, false),
  };
  static const RecordSpec<Position> s{"Position", fields};
  return s;
}

// A photo record holds only its ID and who took it when; all three are required.
const RecordSpec<model::TrackPhoto>& RecordReader<model::TrackPhoto>::spec() {
  using model::TrackPhoto;
  static const Field<TrackPhoto> fields[] = {
      BRELMOR_JSON_FIELD(TrackPhoto, id, Presence::required, false),
      BRELMOR_JSON_FIELD(TrackPhoto, taken_by, Presence::required, false),
      BRELMOR_JSON_FIELD(TrackPhoto, taken_at, Presence::required, false),
  };
  static const RecordSpec<TrackPhoto> s{"TrackPhoto", fields};
  return s;
}

}  // namespace brelmor::json

namespace brelmor::model {

// Hands the writer's buffer to the string overload, so a position reads the same whether it is
// written alone or inside a larger object.
void write_position_json(json::Writer& w, const Position& p) {
  w.raw({});  // lets the writer place its comma or colon
  write_position_json(w.out(), p);
}

void write_position_json(std::string& out, const Position& p) {
  out += "{\"latitude\":";
  json::append_number(out, p.latitude);
  out += ",\"longitude\":";
  json::append_number(out, p.longitude);
  // Optional numbers come after two required members, so they can always be preceded by a comma,
  // and the timestamp's own comma is right however many of them are skipped.
  detail::opt_number_member(out, "altitude_m", p.altitude_m);
  detail::opt_number_member(out, "speed_knots", p.speed_knots);
  detail::opt_number_member(out, "course_deg", p.course_deg);
  detail::opt_number_member(out, "heading_deg", p.heading_deg);
  out += ",\"timestamp\":";
  detail::date_value(out, p.timestamp);
  out += '}';
}

// Points keep the order of the span, and an empty trail gives [].
void write_trail_json(std::string& out, std::span<const Position> trail) {
  out += '[';
  for (size_t i = 0; i < trail.size(); ++i) {
    if (i) out += ',';
    write_position_json(out, trail[i]);
  }
  out += ']';
}

void write_photo_json(std::string& out, const TrackPhoto& p) {
  out += '{';
  detail::string_member(out, "id", p.id, true);
  detail::string_member(out, "taken_by", p.taken_by);
  out += ",\"taken_at\":";
  detail::date_value(out, p.taken_at);
  out += '}';
}

// after_member says whether the object already has a member: true puts a comma before the key,
// false does not. An empty list is still written as "photos":[], so a caller that wants the key
// left out must test for that first, as write_track_json does.
void write_json_photos_field(std::string& out, std::span<const TrackPhoto> photos, bool after_member) {
  detail::key(out, "photos", !after_member);
  out += '[';
  for (size_t i = 0; i < photos.size(); ++i) {
    if (i) out += ',';
    write_photo_json(out, photos[i]);
  }
  out += ']';
}

// The key is written in either case, with null for an empty position. No comma is added, so a
// caller that has already written a member must append one before calling.
void write_opt_position_response_field(std::string& out, std::string_view name, const std::optional<Position>& p) {
  detail::key(out, name, true);
  if (p) {
    write_position_json(out, *p);
  } else {
    out += "null";
  }
}

// Expects the whole text to be one position; the stream and content variants serve positions found
// inside a larger read.
json::ReadResult<Position> deserialize_position_json(std::string_view whole_text) {
  return json::read_json<Position>(whole_text);
}
json::ReadResult<Position> deserialize_position_stream(json::TextReader& r) { return detail::read_stream<Position>(r); }
json::ReadResult<Position> deserialize_position_content(json::BufferedValue&& v) {
  return detail::read_content<Position>(std::move(v));
}
// The two layers mean different things: an error result says the read failed, while a successful
// result holding an empty optional says there is no position.
json::ReadResult<std::optional<Position>> read_optional_position_stream(json::TextReader& r) {
  return detail::read_stream<std::optional<Position>>(r);
}
json::ReadResult<std::optional<Position>> read_optional_position_content(json::BufferedValue&& v) {
  return detail::read_content<std::optional<Position>>(std::move(v));
}
// One bad point fails the whole trail, since the result is either the full vector or an error.
json::ReadResult<std::vector<Position>> deserialize_trail_stream(json::TextReader& r) {
  return detail::read_stream<std::vector<Position>>(r);
}
json::ReadResult<std::vector<Position>> deserialize_trail_content(json::BufferedValue&& v) {
  return detail::read_content<std::vector<Position>>(std::move(v));
}
json::ReadResult<std::vector<TrackPhoto>> deserialize_track_photos_stream(json::TextReader& r) {
  return detail::read_stream<std::vector<TrackPhoto>>(r);
}
json::ReadResult<std::vector<TrackPhoto>> deserialize_track_photos_content(json::BufferedValue&& v) {
  return detail::read_content<std::vector<TrackPhoto>>(std::move(v));
}

}  // namespace brelmor::model
