// run_sync_session: one life of the link with the COP server, from the
// login to the failure that ends it; it never ends otherwise.
//
// Opening: login and WebSocket, `register`, the outbox flushed, `sync_since`
// with the stored last sync time (or null), the link shown online. Then,
// one at a time, whichever comes first: a server frame (decoded and applied;
// a frame that does not decode is logged and skipped), the outbox signal (a
// flush, and the link shown online again), or the heartbeat tick every 10 s
// (the heartbeat, the own ship when its fix is fresh, the own AIS tracks
// changed since the previous tick, and a ping). A close from the server, a
// read or send error, a server silent for 30 s or a store error ends it.
//
// The session runs on a strand of its own. Cancelling it (the supervisor
// does so when the settings change) closes the connection at once.
#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/config/client_config.h"
#include "brelmor/client/error.h"
#include "brelmor/client/sync/messages.h"

namespace brelmor::client::sync {

inline constexpr std::chrono::seconds heartbeat_interval{10};

boost::asio::awaitable<Error> run_sync_session(AppState state, config::ClientConfig config);

// The messages of one heartbeat tick, in sending order, and the scan time
// that becomes the next tick's watermark. Takes the sensor status, then the
// track map's read lock, one after the other.
struct TickMessages {
  std::vector<ClientMessage> messages;
  DateTime scanned_at;
};
TickMessages heartbeat_messages(const AppState& state, const config::ClientConfig& config,
                                const std::optional<DateTime>& last_heartbeat_at);

// Applies one decoded server message; what it must send back (a
// `request_sync` after a bubble change) is returned. A store error ends the
// session. `token`, the session's, is hidden from the server's error texts
// before they are logged or shown.
struct DispatchResult {
  Status error;
  bool request_sync = false;
};
boost::asio::awaitable<DispatchResult> dispatch_server_message(const AppState& state, ServerMessage message,
                                                               std::string token);

}  // namespace brelmor::client::sync
