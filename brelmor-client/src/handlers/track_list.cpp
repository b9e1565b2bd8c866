#include "brelmor/client/handlers/track_list.h"

#include "brelmor/core/model/track_json.h"

namespace brelmor::client {

http::JoinedTexts TrackListJson::pieces(const runtime::Guarded<model::TrackMap>& map) {
  std::lock_guard lock(mutex_);
  const uint64_t round = ++round_;
  // In map order: a ready text, or an empty place for a changed track.
  std::vector<std::shared_ptr<const std::string>> items;
  struct Changed {
    size_t place;
    uint64_t revision;
    std::string id;  // the map's key
    model::Track track;
  };
  std::vector<Changed> changed;
  map.read([&](const model::TrackMap& tracks) {
    items.reserve(tracks.size());
    for (const auto& [id, t] : tracks) {
      const uint64_t revision = t.revision.stamp();
      auto it = pieces_.find(id);
      if (it != pieces_.end() && it->second.revision == revision) {
        it->second.round = round;
        items.push_back(it->second.json);
      } else {
        changed.push_back({items.size(), revision, id, t});
        items.emplace_back();
      }
    }
  });

  for (auto& c : changed) {
    auto json = std::make_shared<const std::string>(model::track_to_json(c.track));
    items[c.place] = json;
    pieces_.insert_or_assign(std::move(c.id), Piece{c.revision, std::move(json), round});
  }
  // Tracks that left the map leave the pieces.
  std::erase_if(pieces_, [round](const auto& p) { return p.second.round != round; });
  return http::JoinedTexts{"[", ",", "]", std::move(items)};
}

}  // namespace brelmor::client
