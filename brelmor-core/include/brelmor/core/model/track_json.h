// JSON form of Track: one writer for the three outputs (local answers, the
// stored row, the track_upsert payload), so they are byte-identical; readers
// for the stored text, sync payloads read in place and buffered payloads.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/core/json/read.h"
#include "brelmor/core/model/position_json.h"
#include "brelmor/core/model/track.h"

namespace brelmor::json {
template <>
struct EnumNames<model::TrackKind> {
  static constexpr std::array<std::string_view, 5> kNames = {"ownship", "ais", "manual", "point_of_interest",
                                                            "emergency"};
};
template <>
struct EnumNames<model::Affiliation> {
  static constexpr std::array<std::string_view, 5> kNames = {"unknown", "friendly", "neutral", "suspect", "hostile"};
};
template <>
struct RecordReader<model::Track> {
  static const RecordSpec<model::Track>& spec();
};
}  // namespace brelmor::json

namespace brelmor::model {

// Appends the compact object: members in declaration order, absent optional
// members left out, "trail" always, "photos" only when not empty.
void write_track_json(std::string& out, const Track& t);
// The same bytes as the value in place inside a json::Writer (for example the
// "payload" of a sync message).
void write_track_json(json::Writer& w, const Track& t);
std::string track_to_json(const Track& t);

// The sync message writer's pieces, inside an open object of a json::Writer:
// a position value, the member "trail" (always, "[]" when empty) and the
// member "photos" (callers pass a list that is not empty).
void write_position_sync(json::Writer& w, const Position& p);
void write_trail_sync(json::Writer& w, std::span<const Position> trail);
void write_photos_sync(json::Writer& w, std::span<const TrackPhoto> photos);
// [track,…]; "[]" when empty.
void write_tracks_json(std::string& out, std::span<const Track> tracks);

// A whole text (the stored row): one track, then only white space.
json::ReadResult<Track> deserialize_track_json(std::string_view whole_text);
// One track at the reader's position; the reader is left just after it.
json::ReadResult<Track> deserialize_track_stream(json::TextReader& r);
json::ReadResult<std::vector<Track>> read_tracks_stream(json::TextReader& r);
json::ReadResult<Track> deserialize_track_content(json::BufferedValue&& v);
json::ReadResult<std::vector<Track>> read_tracks_content(json::BufferedValue&& v);

// The value whose wire name is exactly `name`, else the unknown-variant error.
json::ReadResult<TrackKind> visit_track_kind_name(std::string_view name);
json::ReadResult<Affiliation> visit_affiliation_name(std::string_view name);

}  // namespace brelmor::model
