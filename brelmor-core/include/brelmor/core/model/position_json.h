// JSON forms of Position and TrackPhoto: the writers shared by every output
// (local answers, stored rows, sync messages) and the record readers.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/core/json/read.h"
#include "brelmor/core/json/writer.h"
#include "brelmor/core/model/position.h"

namespace brelmor::json {
template <>
struct RecordReader<model::Position> {
  static const RecordSpec<model::Position>& spec();
};
template <>
struct RecordReader<model::TrackPhoto> {
  static const RecordSpec<model::TrackPhoto>& spec();
};
}  // namespace brelmor::json

namespace brelmor::model {

// {"latitude":…,"longitude":…[,optional numbers],"timestamp":"…Z"}; a
// non-finite number is written as null.
void write_position_json(std::string& out, const Position& p);
// The same as the value in place inside a json::Writer (commas placed by it).
void write_position_json(json::Writer& w, const Position& p);
// [position,…]; "[]" when empty.
void write_trail_json(std::string& out, std::span<const Position> trail);
// {"id":…,"taken_by":…,"taken_at":…}
void write_photo_json(std::string& out, const TrackPhoto& p);
// The member "photos" and its array, preceded by a comma when
// `after_member` (the enclosing object already has a member). Callers pass
// a list that is not empty.
void write_json_photos_field(std::string& out, std::span<const TrackPhoto> photos, bool after_member = true);
// `"name":` then null (no position) or the position object.
void write_opt_position_response_field(std::string& out, std::string_view name, const std::optional<Position>& p);

json::ReadResult<Position> deserialize_position_json(std::string_view whole_text);
json::ReadResult<Position> deserialize_position_stream(json::TextReader& r);
json::ReadResult<Position> deserialize_position_content(json::BufferedValue&& v);
// null gives an absent position.
json::ReadResult<std::optional<Position>> read_optional_position_stream(json::TextReader& r);
json::ReadResult<std::optional<Position>> read_optional_position_content(json::BufferedValue&& v);
json::ReadResult<std::vector<Position>> deserialize_trail_stream(json::TextReader& r);
json::ReadResult<std::vector<Position>> deserialize_trail_content(json::BufferedValue&& v);
json::ReadResult<std::vector<TrackPhoto>> deserialize_track_photos_stream(json::TextReader& r);
json::ReadResult<std::vector<TrackPhoto>> deserialize_track_photos_content(json::BufferedValue&& v);

}  // namespace brelmor::model
