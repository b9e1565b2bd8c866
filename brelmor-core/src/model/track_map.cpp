#include "brelmor/core/model/track_map.h"

#include <algorithm>

namespace brelmor::model {

std::optional<Track> track_map_insert(TrackMap& map, std::string id, Track track) {
  auto it = map.find(id);
  if (it != map.end()) {
    std::optional<Track> previous(std::move(it->second));
    it->second = std::move(track);
    return previous;
  }
  map.emplace(std::move(id), std::move(track));
  return std::nullopt;
}

std::optional<Track> track_map_remove(TrackMap& map, std::string_view id) {
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  std::optional<Track> removed(std::move(it->second));
  map.erase(it);
  return removed;
}

const Track* track_map_find(const TrackMap& map, std::string_view id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

Track* track_map_find(TrackMap& map, std::string_view id) {
  auto it = map.find(id);
  if (it == map.end()) return nullptr;
  // The caller may change it: what was made from its former state is stale.
  it->second.revision.clear();
  return &it->second;
}

const Track* track_map_find_same_mmsi(const TrackMap& map, const Track& track) {
  if (!track.mmsi || track.track_type == TrackKind::ownship) return nullptr;
  return track_map_find_mmsi(map, *track.mmsi, track.id);
}

const Track* track_map_find_mmsi(const TrackMap& map, uint32_t mmsi, std::string_view except_id) {
  for (const auto& [id, t] : map) {
    if (id != except_id && t.track_type != TrackKind::ownship && t.mmsi == mmsi) return &t;
  }
  return nullptr;
}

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

std::vector<std::string> track_map_commit_merge(TrackMap& map, std::span<const std::string> former_ids, Track merged) {
  std::vector<std::string> removed;
  for (const std::string& id : former_ids) {
    if (id == merged.id) continue;
    if (map.erase(id) > 0) removed.push_back(id);
  }
  std::string id = merged.id;
  track_map_insert(map, std::move(id), std::move(merged));
  return removed;
}

}  // namespace brelmor::model
