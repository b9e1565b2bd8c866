#include "brelmor/client/handlers/track_list.h"

#include <algorithm>
#include <unordered_map>

#include "brelmor/core/model/track_json.h"

namespace brelmor::client::handlers {

http::JoinedTexts TrackListJson::pieces(const runtime::Guarded<model::TrackMap>& map) {
  std::lock_guard lock(mutex_);
  const uint64_t round = ++round_;
  // Changed tracks copied out to be written, with the revision each was
  // copied at.
  struct Copy {
    uint64_t revision;
    model::Track track;
  };
  std::unordered_map<std::string, Copy> copies;
  // In map order: a ready text, or an empty place for a changed track.
  std::vector<std::shared_ptr<const std::string>> items;
  struct Changed {
    size_t place;
    const std::string* id;  // the key of its copy
  };
  std::vector<Changed> changed;
  // Every pass takes the whole list under one hold of the read lock, so the
  // list is always one state of the map. A pass copies at most a batch of
  // changed tracks (a sixteenth of the map, 64 at least): when there are
  // more (the first list of a full picture), the lock is let go and taken
  // again for another pass, which finds the tracks already copied and
  // unchanged since, rather than holding writers off while a thousand
  // tracks are copied. Passes that still miss copies after many rounds copy
  // without a limit, so the list always ends.
  constexpr size_t kMinCopiesPerHold = 64;
  constexpr int kBoundedPasses = 64;
  for (int pass = 0;; ++pass) {
    bool whole = true;
    items.clear();
    changed.clear();
    map.read([&](const model::TrackMap& tracks) {
      size_t copied = 0;
      const size_t budget = std::max(kMinCopiesPerHold, tracks.size() / 16);
      items.reserve(tracks.size());
      for (const auto& [id, t] : tracks) {
        const uint64_t revision = t.revision.stamp();
        auto it = pieces_.find(id);
        if (it != pieces_.end() && it->second.revision == revision) {
          it->second.round = round;
          items.push_back(it->second.json);
          continue;
        }
        auto c = copies.find(id);
        if (c == copies.end() || c->second.revision != revision) {
          if (pass < kBoundedPasses && copied == budget) {
            whole = false;
            items.emplace_back();
            continue;
          }
          c = copies.insert_or_assign(id, Copy{revision, t}).first;
          ++copied;
        }
        changed.push_back({items.size(), &c->first});
        items.emplace_back();
      }
    });
    if (whole) break;
  }

  for (const Changed& c : changed) {
    Copy& copy = copies.at(*c.id);
    auto json = std::make_shared<const std::string>(model::track_to_json(copy.track));
    items[c.place] = json;
    pieces_.insert_or_assign(*c.id, Piece{copy.revision, std::move(json), round});
  }
  // Tracks that left the map leave the pieces.
  std::erase_if(pieces_, [round](const auto& p) { return p.second.round != round; });
  return http::JoinedTexts{"[", ",", "]", std::move(items)};
}

}  // namespace brelmor::client::handlers
