// TrackListJson: the text of the track list, assembled from a JSON text kept
// for each track. A track's text is written again only when the track has
// changed since the last list, so a large picture with few changes costs a
// comparison under the track map's read lock and a copy of ready pieces,
// instead of a deep copy and a full serialisation each time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "brelmor/client/runtime/guarded.h"
#include "brelmor/core/model/track_map.h"

namespace brelmor::client {

class TrackListJson {
 public:
  // The JSON array of every track held now, in the map's order: the same
  // text as writing the tracks afresh. Blocks for the writing of changed
  // tracks: run it off the runtime's threads.
  std::string list(const runtime::Guarded<model::TrackMap>& map);

 private:
  struct Piece {
    model::Track track;  // as it was when `json` was written
    std::shared_ptr<const std::string> json;
    uint64_t round = 0;  // the last list that met it
  };
  std::mutex mutex_;  // one list at a time works on the pieces
  std::unordered_map<std::string, Piece> pieces_;
  uint64_t round_ = 0;
};

}  // namespace brelmor::client
