// TrackListJson: the track list, made of a JSON text kept for each track. A
// track's text is written again only when the track has changed since the
// last list (its revision differs), so a large picture with few changes
// costs, under the track map's read lock, one look-up and one shared
// reference per track, instead of a deep copy and a full serialisation.
// The texts are never changed once written: a list being sent keeps those
// it was made of, whatever happens to the tracks meanwhile.
// When many tracks changed (the first list of a full picture), they are
// copied out a batch per hold of the read lock, and the list is the state
// of the map at the last hold, so that writers never wait for a thousand
// copies.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "brelmor/client/http/message.h"
#include "brelmor/client/runtime/guarded.h"
#include "brelmor/core/model/track_map.h"

namespace brelmor::client::handlers {

class TrackListJson {
 public:
  // The JSON array of every track held now, in the map's order, as the
  // texts it is made of: joined, the same text as writing the tracks
  // afresh. Blocks for the writing of changed tracks: run it off the
  // runtime's threads.
  http::JoinedTexts pieces(const runtime::Guarded<model::TrackMap>& map);

  // The same array as one text.
  std::string list(const runtime::Guarded<model::TrackMap>& map) { return pieces(map).joined(); }

 private:
  struct Piece {
    uint64_t revision = 0;  // of the track's state `json` was written from
    std::shared_ptr<const std::string> json;
    uint64_t round = 0;  // the last list that met it
  };
  std::mutex mutex_;  // one list at a time works on the pieces
  std::unordered_map<std::string, Piece> pieces_;
  uint64_t round_ = 0;
};

}  // namespace brelmor::client::handlers
