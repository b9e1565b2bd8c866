#include "brelmor/client/handlers/track_list.h"

#include <variant>
#include <vector>

#include "brelmor/core/model/track_json.h"

namespace brelmor::client {

std::string TrackListJson::list(const runtime::Guarded<model::TrackMap>& map) {
  std::lock_guard lock(mutex_);
  const uint64_t round = ++round_;
  // In map order: a ready text, or the index of a changed track to write.
  std::vector<std::variant<std::shared_ptr<const std::string>, size_t>> order;
  std::vector<std::pair<std::string, model::Track>> changed;  // by the map's key
  map.read([&](const model::TrackMap& tracks) {
    order.reserve(tracks.size());
    for (const auto& [id, t] : tracks) {
      auto it = pieces_.find(id);
      if (it != pieces_.end() && it->second.track == t) {
        it->second.round = round;
        order.emplace_back(it->second.json);
      } else {
        order.emplace_back(changed.size());
        changed.emplace_back(id, t);
      }
    }
  });

  std::vector<std::shared_ptr<const std::string>> written;
  written.reserve(changed.size());
  for (auto& [id, t] : changed) {
    auto json = std::make_shared<const std::string>(model::track_to_json(t));
    written.push_back(json);
    pieces_.insert_or_assign(std::move(id), Piece{std::move(t), std::move(json), round});
  }
  // Tracks that left the map leave the pieces.
  std::erase_if(pieces_, [round](const auto& p) { return p.second.round != round; });

  size_t size = 2;
  auto text_of = [&](const auto& slot) -> const std::string& {
    if (const auto* ready = std::get_if<0>(&slot)) return **ready;
    return *written[std::get<1>(slot)];
  };
  for (const auto& slot : order) size += text_of(slot).size() + 1;
  std::string body;
  body.reserve(size);
  body += '[';
  for (size_t i = 0; i < order.size(); ++i) {
    if (i) body += ',';
    body += text_of(order[i]);
  }
  body += ']';
  return body;
}

}  // namespace brelmor::client
