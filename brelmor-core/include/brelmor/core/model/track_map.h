// The track map: every live track by its id (byte-wise, case-sensitive). It
// keeps no order. Callers hold the shared state's lock around these calls.
//
// A held track changes only by being replaced (track_map_insert, or an
// assignment) or through the mutable track_map_find: either marks it
// changed for those that keep text made from it (see TrackRevision).
//
// A merge may give the merged track an id that differs from the ids its two
// tracks had. Those former ids must leave the map (and the store, and the
// server) or the vessel shows twice and comes back after a restart:
// merge_former_ids names them and track_map_commit_merge removes them and
// inserts the result in one call.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brelmor/core/model/track.h"

namespace brelmor::model {

struct TrackIdHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

using TrackMap = std::unordered_map<std::string, Track, TrackIdHash, std::equal_to<>>;

// Inserts `track` under `id`; gives back the track held there before, if any
// (the entry keeps its key).
std::optional<Track> track_map_insert(TrackMap& map, std::string id, Track track);
std::optional<Track> track_map_remove(TrackMap& map, std::string_view id);
const Track* track_map_find(const TrackMap& map, std::string_view id);
Track* track_map_find(TrackMap& map, std::string_view id);

// The first track met with another id than `track`, not of kind ownship,
// whose mmsi equals the (present) mmsi of `track`; nullptr when `track` has
// no mmsi or is of kind ownship itself.
const Track* track_map_find_same_mmsi(const TrackMap& map, const Track& track);

// A track other than `except_id` and other than an own ship that carries
// `mmsi`, or null. The one search behind the above and behind the AIS
// acquisition's adoption of a track that already has the vessel's MMSI.
const Track* track_map_find_mmsi(const TrackMap& map, uint32_t mmsi, std::string_view except_id = {});

// The ids that the two merged tracks had and the merged track no longer has,
// without repeats, in the order target then source.
std::vector<std::string> merge_former_ids(const Track& merged, std::string_view target_id_before,
                                          std::string_view source_id);

// Removes every id of `former_ids` that differs from the merged id, then
// inserts `merged` under its own id. Gives back the ids that were held in the
// map and are now gone.
std::vector<std::string> track_map_commit_merge(TrackMap& map, std::span<const std::string> former_ids, Track merged);

}  // namespace brelmor::model
