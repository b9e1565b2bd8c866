/*
 * Holds the small helpers around tracks: lazily drawn revision stamps, coordinate checks, enum
 * names and the prefixed track IDs. Stamps come from one process-wide counter, so two revisions
 * that each draw their own never share a number.
 */
#include "brelmor/core/model/track.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace brelmor::model {

uint64_t TrackRevision::stamp() const noexcept {
  static std::atomic<uint64_t> last{0};
  uint64_t n = n_.load(std::memory_order_relaxed);
  if (n != 0) return n;
  // Adding 1 keeps 0 free to mean that no stamp has been drawn yet.
  const uint64_t drawn = last.fetch_add(1, std::memory_order_relaxed) + 1;
  // Another reader may have drawn one first: theirs holds.
  if (n_.compare_exchange_strong(n, drawn, std::memory_order_relaxed)) return drawn;
  // The failed exchange has loaded the winning value into n, so all readers return the same stamp;
  // the number drawn here is simply skipped.
  return n;
}

bool has_finite_coordinates(const Position& p) {
  return std::isfinite(p.latitude) && std::isfinite(p.longitude);
}

// Covers the trail as well: a single NaN or infinite point rejects the track.
bool has_finite_coordinates(const Track& t) {
  if (!has_finite_coordinates(t.position)) return false;
  for (const Position& p : t.trail)
    if (!has_finite_coordinates(p)) return false;
  return true;
}

std::string_view track_kind_name(TrackKind k) {
  switch (k) {
    case TrackKind::ownship: return "ownship";
    case TrackKind::ais: return "ais";
    case TrackKind::manual: return "manual";
    case TrackKind::point_of_interest: return "point_of_interest";
    case TrackKind::emergency: return "emergency";
  }
  return "manual";
}

std::string_view affiliation_name(Affiliation a) {
  switch (a) {
    case Affiliation::unknown: return "unknown";
    case Affiliation::friendly: return "friendly";
    case Affiliation::neutral: return "neutral";
    case Affiliation::suspect: return "suspect";
    case Affiliation::hostile: return "hostile";
  }
  return "unknown";
}

AisTrackId::AisTrackId(uint32_t mmsi) {
  std::memcpy(buf_, "AIS-", 4);
  // to_chars adds no terminator and no padding, so size_ alone marks the end: 227000001 gives
  // "AIS-227000001" with size 13.
  size_ = static_cast<std::size_t>(std::to_chars(buf_ + 4, buf_ + sizeof buf_, mmsi).ptr - buf_);
}

std::string ais_track_id(uint32_t mmsi) { return std::string(AisTrackId(mmsi).view()); }

std::string own_ship_track_id(std::string_view client_id) {
  std::string id = "OWN-";
  id += client_id;
  return id;
}

}  // namespace brelmor::model
