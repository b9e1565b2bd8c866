// Track: one object of the tactical picture (own ship, AIS vessel, operator
// contact, point of interest, emergency), with its two enumerations. A track
// owns its texts, trail and photos; copying it copies them all.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/core/datetime.h"
#include "brelmor/core/model/position.h"

namespace brelmor::model {

// Past positions a track keeps (trail rule and merge).
inline constexpr size_t MAX_TRAIL_POINTS = 120;

enum class TrackKind : uint8_t { ownship, ais, manual, point_of_interest, emergency };
enum class Affiliation : uint8_t { unknown, friendly, neutral, suspect, hostile };

// Wire names ("ownship", "point_of_interest", "hostile", ...).
std::string_view track_kind_name(TrackKind k);
std::string_view affiliation_name(Affiliation a);

// Which state of a held track this is, for whoever keeps something made
// from it (the track list keeps each track's written text). Zero means "not
// known": a copy, an assignment or a change through the track map's
// mutable lookup gives zero, and `stamp` then draws a number never given
// before. A number therefore always names one content of one held track.
// It takes no part in comparing tracks.
class TrackRevision {
 public:
  TrackRevision() = default;
  TrackRevision(const TrackRevision&) noexcept {}
  TrackRevision& operator=(const TrackRevision&) noexcept {
    clear();
    return *this;
  }
  friend bool operator==(const TrackRevision&, const TrackRevision&) { return true; }

  void clear() noexcept { n_.store(0, std::memory_order_relaxed); }
  // This state's number, drawn now when it has none. Callers that share
  // the track's lock may call it at the same time.
  uint64_t stamp() const noexcept;

 private:
  mutable std::atomic<uint64_t> n_{0};
};

struct Track {
  std::string id;
  TrackKind track_type = TrackKind::manual;
  Affiliation classification = Affiliation::unknown;
  std::string label;
  std::optional<std::string> callsign;
  std::optional<uint32_t> mmsi;
  std::optional<std::string> vessel_type;
  Position position;
  std::vector<Position> trail;  // oldest first
  std::optional<std::string> remarks;
  std::optional<std::string> stanag1166;
  std::optional<std::string> nationality;
  std::string source_id;
  std::optional<std::string> modified_by;
  std::optional<std::string> created_by;
  std::vector<TrackPhoto> photos;
  DateTime updated_at;
  TrackRevision revision;

  friend bool operator==(const Track&, const Track&) = default;
};

// "AIS-{mmsi}": the id of an AIS track (decimal, no leading zeros), in a
// buffer of the caller's, so that looking a track up allocates nothing.
class AisTrackId {
 public:
  explicit AisTrackId(uint32_t mmsi);
  std::string_view view() const { return {buf_, size_}; }

 private:
  char buf_[16];
  std::size_t size_;
};
// The same id as a string.
std::string ais_track_id(uint32_t mmsi);
// "OWN-{client_id}": this client's own ship.
std::string own_ship_track_id(std::string_view client_id);

// True when the current position and every trail point have finite
// latitude and longitude. The store and the outbox refuse a track that fails
// this: its written text would not read back.
bool has_finite_coordinates(const Track& t);

}  // namespace brelmor::model
