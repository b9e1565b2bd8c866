// The track map: every live track by its id (byte-wise, case-sensitive). It
// keeps no order. Callers hold the shared state's lock around these calls.
//
// Beside the tracks it keeps them by MMSI, so that finding the track that
// carries a vessel's MMSI costs a look-up rather than a pass over the map.
// Every way into the map that can change a track (insert, removal, and the
// mutable accessors: operator[], at, find, iteration) keeps that index
// right: an entry reached through a mutable accessor is read again before
// the next MMSI search. The one exception is the mutable
// track_map_find, for changes that keep the track's MMSI (trail, position,
// label...).
//
// A held track changes by being replaced (track_map_insert, or an
// assignment), through the mutable track_map_find or through a mutable
// accessor: each marks it changed for those that keep text made from it
// (see TrackRevision).
//
// A merge may give the merged track an id that differs from the ids its two
// tracks had. Those former ids must leave the map (and the store, and the
// server) or the vessel shows twice and comes back after a restart:
// merge_former_ids names them and track_map_commit_merge removes them and
// inserts the result in one call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brelmor/core/model/track.h"

namespace brelmor::model {

// Not marked noexcept on purpose: the standard library then keeps each key's
// hash beside it, so that a look-up walks a bucket comparing hashes rather
// than hashing the ids it passes again.
struct TrackIdHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class TrackMap {
 public:
  using Tracks = std::unordered_map<std::string, Track, TrackIdHash, std::equal_to<>>;
  using key_type = std::string;
  using mapped_type = Track;
  using value_type = Tracks::value_type;
  using size_type = Tracks::size_type;
  using iterator = Tracks::iterator;
  using const_iterator = Tracks::const_iterator;

  TrackMap() = default;
  TrackMap(const TrackMap& other);
  TrackMap& operator=(const TrackMap& other);
  TrackMap(TrackMap&& other) noexcept;
  TrackMap& operator=(TrackMap&& other) noexcept;
  ~TrackMap() = default;

  size_type size() const noexcept { return tracks_.size(); }
  bool empty() const noexcept { return tracks_.empty(); }
  const_iterator begin() const noexcept { return tracks_.begin(); }
  const_iterator end() const noexcept { return tracks_.end(); }
  const_iterator cbegin() const noexcept { return tracks_.cbegin(); }
  const_iterator cend() const noexcept { return tracks_.cend(); }
  const_iterator find(std::string_view id) const { return tracks_.find(id); }
  size_type count(std::string_view id) const { return tracks_.count(id); }
  bool contains(std::string_view id) const { return tracks_.find(id) != tracks_.end(); }
  const Track& at(std::string_view id) const;

  // Mutable access: what is reached this way is indexed again before the
  // next MMSI search.
  iterator begin();
  iterator end() noexcept { return tracks_.end(); }
  iterator find(std::string_view id);
  Track& at(std::string_view id);
  Track& operator[](const std::string& id);

  template <class... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    auto placed = tracks_.emplace(std::forward<Args>(args)...);
    if (placed.second) index_add(&*placed.first);
    return placed;
  }
  std::pair<iterator, bool> insert_or_assign(std::string id, Track track);
  size_type erase(std::string_view id);
  iterator erase(const_iterator pos);
  void clear() noexcept;
  // Puts `track` under `id`; the track held there before, if any.
  std::optional<Track> put(std::string id, Track track);
  // Removes the track of `id` and gives it, if there was one.
  std::optional<Track> take(std::string_view id);
  void reserve(size_type n) { tracks_.reserve(n); }
  // Removes every entry for which `pred(entry)` holds; gives their number.
  template <class Pred>
  size_type erase_if(Pred pred) {
    size_type removed = 0;
    for (auto it = tracks_.cbegin(); it != tracks_.cend();) {
      if (pred(*it)) {
        it = erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
    return removed;
  }

  friend bool operator==(const TrackMap& a, const TrackMap& b) { return a.tracks_ == b.tracks_; }

  // The tracks that carry `mmsi`, of any kind, in no particular order.
  std::span<value_type* const> with_mmsi(uint32_t mmsi);

 private:
  void index_add(value_type* entry);
  void index_remove(const value_type* entry);
  void touched(value_type* entry);
  void settle();
  void rebuild_index();

  Tracks tracks_;
  std::unordered_map<uint32_t, std::vector<value_type*>> by_mmsi_;
  // The MMSI each indexed entry was filed under.
  std::unordered_map<const value_type*, uint32_t> filed_under_;
  // Entries reached through a mutable accessor since the index was last
  // brought up to date; all of them when `all_touched_`.
  std::vector<value_type*> touched_;
  bool all_touched_ = false;
};

// Inserts `track` under `id`; gives back the track held there before, if any
// (the entry keeps its key).
std::optional<Track> track_map_insert(TrackMap& map, std::string id, Track track);
std::optional<Track> track_map_remove(TrackMap& map, std::string_view id);
const Track* track_map_find(const TrackMap& map, std::string_view id);
// For changes that keep the track's MMSI: the index is not told of them.
// Use track_map_insert to change a track's MMSI.
Track* track_map_find(TrackMap& map, std::string_view id);

// The first track met with another id than `track`, not of kind ownship,
// whose mmsi equals the (present) mmsi of `track`; nullptr when `track` has
// no mmsi or is of kind ownship itself.
const Track* track_map_find_same_mmsi(TrackMap& map, const Track& track);

// A track other than `except_id` and other than an own ship that carries
// `mmsi`, or null. The one search behind the above and behind the AIS
// acquisition's adoption of a track that already has the vessel's MMSI.
const Track* track_map_find_mmsi(TrackMap& map, uint32_t mmsi, std::string_view except_id = {});

// The ids that the two merged tracks had and the merged track no longer has,
// without repeats, in the order target then source.
std::vector<std::string> merge_former_ids(const Track& merged, std::string_view target_id_before,
                                          std::string_view source_id);

// Removes every id of `former_ids` that differs from the merged id, then
// inserts `merged` under its own id. Gives back the ids that were held in the
// map and are now gone.
std::vector<std::string> track_map_commit_merge(TrackMap& map, std::span<const std::string> former_ids, Track merged);

}  // namespace brelmor::model
