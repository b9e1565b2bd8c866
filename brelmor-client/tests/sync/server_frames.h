// Tracks and server frames for the tests that push server messages through
// a live session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brelmor/client/sync/messages.h"
#include "brelmor/client/sync/server_message_json.h"
#include "brelmor/core/datetime.h"

namespace brelmor::client::testing {

// A fixed instant plus `s` seconds.
inline DateTime at(int64_t s) { return *DateTime::from_unix(1'780'000'000 + s); }

// A track updated at `at(updated)`, its position stamped then.
inline model::Track track(std::string id, model::TrackKind kind, std::string source, int64_t updated,
                          std::optional<uint32_t> mmsi = std::nullopt, std::string label = "Nom") {
  model::Track t;
  t.id = std::move(id);
  t.track_type = kind;
  t.label = std::move(label);
  t.mmsi = mmsi;
  t.source_id = std::move(source);
  t.position.latitude = 48.1;
  t.position.longitude = -4.2;
  t.position.timestamp = at(updated);
  t.updated_at = at(updated);
  return t;
}

// The text of the frame the server sends for `m`.
inline std::string frame(const sync::ServerMessage& m) {
  std::string out;
  sync::write_server_message(out, m);
  return out;
}

}  // namespace brelmor::client::testing
