/*
 * Stores tracks by id and keeps a second index from MMSI to the entries carrying it, repaired
 * lazily. The non-const find(), at(), operator[] and begin() cannot see what the caller writes
 * afterwards, so they mark entries in touched_, or set all_touched_, and clear the tracks'
 * revision text. settle() refiles what was marked before with_mmsi() reads the index and before
 * erase() frees a node. filed_under_ remembers the MMSI an entry was filed under, as the track
 * itself may carry another by then. The free functions add lookups by MMSI and the commit of a
 * merge on top.
 */
#include "brelmor/core/model/track_map.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace brelmor::model {

// The index holds pointers to entries, so a copied index would point into the other map's nodes.
// It is built afresh from the copied tracks instead.
TrackMap::TrackMap(const TrackMap& other) : tracks_(other.tracks_) { rebuild_index(); }

TrackMap& TrackMap::operator=(const TrackMap& other) {
  if (this != &other) {
    tracks_ = other.tracks_;
    // Also drops pending marks, whose pointers may refer to nodes the assignment has replaced.
    rebuild_index();
  }
  return *this;
}

// The entries move with their nodes, so the index stays valid.
TrackMap::TrackMap(TrackMap&& other) noexcept
    : tracks_(std::move(other.tracks_)),
      by_mmsi_(std::move(other.by_mmsi_)),
      filed_under_(std::move(other.filed_under_)),
      touched_(std::move(other.touched_)),
      all_touched_(other.all_touched_) {
  // The nodes now belong to this map. Clearing leaves the other one empty, without pointers to
  // them and without a pending rebuild.
  other.clear();
}

TrackMap& TrackMap::operator=(TrackMap&& other) noexcept {
  if (this != &other) {
    tracks_ = std::move(other.tracks_);
    by_mmsi_ = std::move(other.by_mmsi_);
    filed_under_ = std::move(other.filed_under_);
    touched_ = std::move(other.touched_);
    all_touched_ = other.all_touched_;
    other.clear();
  }
  return *this;
}

const Track& TrackMap::at(std::string_view id) const {
  auto it = tracks_.find(id);
  if (it == tracks_.end()) throw std::out_of_range("no track of that id");
  return it->second;
}

// A mutable pass may change each entry unseen, so the whole index is declared stale and single
// marks become pointless. Use the const overload to read only, or the next settle() rebuilds
// everything.
TrackMap::iterator TrackMap::begin() {
  all_touched_ = true;
  touched_.clear();
  // Any of them may change: text made from their former state is stale.
  for (auto& entry : tracks_) entry.second.revision.clear();
  return tracks_.begin();
}

// Marks the entry even if the caller only reads it, because a later write through the iterator
// goes unnoticed.
TrackMap::iterator TrackMap::find(std::string_view id) {
  auto it = tracks_.find(id);
  if (it != tracks_.end()) touched(&*it);
  return it;
}

Track& TrackMap::at(std::string_view id) {
  auto it = find(id);
  if (it == tracks_.end()) throw std::out_of_range("no track of that id");
  return it->second;
}

Track& TrackMap::operator[](const std::string& id) {
  auto [it, added] = tracks_.try_emplace(id);
  if (added) index_add(&*it);
  // Marked also when just added: the caller writes through the reference after this returns, and
  // an MMSI set there reaches the index at the next settle().
  touched(&*it);
  return it->second;
}

std::pair<TrackMap::iterator, bool> TrackMap::insert_or_assign(std::string id, Track track) {
  auto it = tracks_.find(id);
  if (it == tracks_.end()) return emplace(std::move(id), std::move(track));
  index_remove(&*it);
  it->second = std::move(track);
  // Filed after the assignment, so that the new track's MMSI is the one used.
  index_add(&*it);
  return {it, false};
}

TrackMap::size_type TrackMap::erase(std::string_view id) {
  auto it = tracks_.find(id);
  if (it == tracks_.end()) return 0;
  erase(it);
  return 1;
}

// After begin(), the first erase rebuilds the whole index. Those that follow without new marks
// only unfile their own entry.
TrackMap::iterator TrackMap::erase(const_iterator pos) {
  // A touched entry must not outlive its node in the list.
  settle();
  // Must come before the node is freed, since the index is searched by the entry's address.
  index_remove(&*pos);
  return tracks_.erase(pos);
}

void TrackMap::clear() noexcept {
  tracks_.clear();
  by_mmsi_.clear();
  filed_under_.clear();
  touched_.clear();
  all_touched_ = false;
}

// The span looks into the index's own list, so use it before the map is changed or settled again.
// Its order is the order of filing, not that of the map.
std::span<TrackMap::value_type* const> TrackMap::with_mmsi(uint32_t mmsi) {
  settle();
  auto it = by_mmsi_.find(mmsi);
  if (it == by_mmsi_.end()) return {};
  return it->second;
}

// Expects an entry that is not filed yet: a second call would list it twice. A track without MMSI
// is left out of both tables.
void TrackMap::index_add(value_type* entry) {
  if (!entry->second.mmsi) return;
  const uint32_t mmsi = *entry->second.mmsi;
  by_mmsi_[mmsi].push_back(entry);
  filed_under_.emplace(entry, mmsi);
}

// Goes by the MMSI remembered at filing. If an entry was filed under 111 and the caller has since
// set 222, it is the list of 111 that must lose it. An entry that was never filed is ignored.
void TrackMap::index_remove(const value_type* entry) {
  auto filed = filed_under_.find(entry);
  if (filed == filed_under_.end()) return;
  auto list = by_mmsi_.find(filed->second);
  filed_under_.erase(filed);
  if (list == by_mmsi_.end()) return;
  std::erase(list->second, entry);
  if (list->second.empty()) by_mmsi_.erase(list);
}

void TrackMap::touched(value_type* entry) {
  entry->second.revision.clear();
  if (all_touched_) return;
  // Past one mark per track, indexing everything again costs less.
  if (touched_.size() >= tracks_.size()) {
    all_touched_ = true;
    touched_.clear();
    return;
  }
  touched_.push_back(entry);
}

void TrackMap::settle() {
  if (all_touched_) {
    rebuild_index();
    return;
  }
  for (value_type* entry : touched_) {
    index_remove(entry);
    index_add(entry);
  }
  touched_.clear();
}

void TrackMap::rebuild_index() {
  by_mmsi_.clear();
  filed_under_.clear();
  touched_.clear();
  all_touched_ = false;
  for (auto& entry : tracks_) index_add(&entry);
}

std::optional<Track> TrackMap::put(std::string id, Track track) {
  auto it = tracks_.find(id);
  if (it == tracks_.end()) {
    emplace(std::move(id), std::move(track));
    return std::nullopt;
  }
  index_remove(&*it);
  std::optional<Track> previous(std::exchange(it->second, std::move(track)));
  index_add(&*it);
  return previous;
}

std::optional<Track> TrackMap::take(std::string_view id) {
  auto it = tracks_.find(id);
  if (it == tracks_.end()) return std::nullopt;
  // Moved out before erase() destroys the node. Unfiling relies on filed_under_, so it does not
  // matter what the move leaves behind.
  std::optional<Track> removed(std::move(it->second));
  erase(it);
  return removed;
}

std::optional<Track> track_map_insert(TrackMap& map, std::string id, Track track) {
  return map.put(std::move(id), std::move(track));
}

std::optional<Track> track_map_remove(TrackMap& map, std::string_view id) { return map.take(id); }

const Track* track_map_find(const TrackMap& map, std::string_view id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

Track* track_map_find(TrackMap& map, std::string_view id) {
  // Reached through the const side: the caller keeps the MMSI as it is.
  auto it = std::as_const(map).find(id);
  if (it == map.cend()) return nullptr;
  // The map is not const here, so the cast is well defined. A changed MMSI would not reach the
  // index, as the entry is not marked.
  auto* track = const_cast<Track*>(&it->second);
  // The caller may change it: what was made from its former state is stale.
  track->revision.clear();
  return track;
}

const Track* track_map_find_same_mmsi(TrackMap& map, const Track& track) {
  if (!track.mmsi || track.track_type == TrackKind::ownship) return nullptr;
  return track_map_find_mmsi(map, *track.mmsi, track.id);
}

// One match is returned straight from the index. A second one triggers a pass in map order, which
// ends at the latest at a track already found. That pass goes through the const side, because
// begin() would mark all entries and clear their revisions.
const Track* track_map_find_mmsi(TrackMap& map, uint32_t mmsi, std::string_view except_id) {
  auto matches = [&](const TrackMap::value_type& entry) {
    return entry.first != except_id && entry.second.track_type != TrackKind::ownship && entry.second.mmsi == mmsi;
  };
  const TrackMap::value_type* found = nullptr;
  for (const TrackMap::value_type* entry : map.with_mmsi(mmsi)) {
    if (!matches(*entry)) continue;
    if (found == nullptr) {
      found = entry;
      continue;
    }
    // Several tracks carry it: the first met in the map's order, as a
    // plain pass over the map would give.
    for (const auto& e : std::as_const(map))
      if (matches(e)) return &e.second;
  }
  return found == nullptr ? nullptr : &found->second;
}

// Lists the ids that disappear in a merge. Target "a" and source "b" merged as "b" give only "a";
// if both are "a" and the result is "c", "a" is listed once.
std::vector<std::string> merge_former_ids(const Track& merged, std::string_view target_id_before,
                                          std::string_view source_id) {
  std::vector<std::string> ids;
  for (std::string_view id : {target_id_before, source_id}) {
    if (id == merged.id) continue;
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    ids.emplace_back(id);
  }
  return ids;
}

// Reports only the ids that were really in the map. The merged id is skipped, so a track already
// held under it is replaced by the insertion and not reported as removed.
std::vector<std::string> track_map_commit_merge(TrackMap& map, std::span<const std::string> former_ids, Track merged) {
  std::vector<std::string> removed;
  for (const std::string& id : former_ids) {
    if (id == merged.id) continue;
    if (map.erase(id) > 0) removed.push_back(id);
  }
  // Copied beforehand, because the order in which arguments are initialised is unspecified and
  // merged could be moved from before its id is read.
  std::string id = merged.id;
  track_map_insert(map, std::move(id), std::move(merged));
  return removed;
}

}  // namespace brelmor::model
