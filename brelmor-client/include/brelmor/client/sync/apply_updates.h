// How the server's updates change the local picture: in memory under the
// part's own lock, then in the store. Nothing here queues an operation for
// the server or wakes the outbox: what comes from the server never echoes
// back to it.
//
// Tracks of the stored kinds (manual, point of interest, emergency) are also
// kept in the `tracks` table; own-ship and AIS tracks live in memory only.
// A server track never changes the own ship. A server track with an MMSI
// joins the local track of the same MMSI (not an own ship): the two are
// merged, and when the merged track takes another id, the former ids leave
// the map and the store, so that the vessel never shows twice nor comes back
// after a restart.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/error.h"
#include "brelmor/core/datetime.h"
#include "brelmor/core/model/chat.h"
#include "brelmor/core/model/track.h"

namespace brelmor::client::sync {

// Inserts or merges a batch under one hold of the track map's write lock
// (readers see all of it or none), then writes the stored kinds in one
// transaction. On a store failure the memory keeps every change and the
// tracks before the failing one stay written. `write_lock_held`, when given,
// receives how long the write lock was held.
boost::asio::awaitable<Status> apply_track_update(const AppState& state, std::vector<model::Track> incoming,
                                                  std::chrono::nanoseconds* write_lock_held = nullptr);

// The tracks that came from elsewhere (source not `client_id`) and that a
// full state did not list. The caller holds the map's read lock.
std::vector<std::string> unconfirmed_track_ids(const model::TrackMap& map, std::string_view client_id,
                                               const std::unordered_set<std::string>& listed);

// Removes the track from memory and its row from the store (even when the
// map did not hold it). The own ship is never removed.
boost::asio::awaitable<Status> apply_track_removed(const AppState& state, std::string id);

// Adds the messages whose id is not held yet; keeps the newest 500, oldest
// first.
void merge_chat_messages(const AppState& state, std::vector<model::ChatMessage> incoming);

// The chat message an alert becomes: it keeps the alert's id and position,
// so a repeated alert adds nothing.
model::ChatMessage alert_message(const model::Alert& alert);

// Stores the server time as "last_sync", then shows it in the link status.
boost::asio::awaitable<Status> save_last_sync(const AppState& state, DateTime server_time);

enum class CacheReset {
  bubble,          // a new bubble: the pending relay writes are kept
  account_change,  // another account: they are dropped, counted and reported
};

// Forgets the local picture: every track but the own ships, the units, the
// messages; in the store, in one transaction, the relay cache, the tracks,
// the last sync time (and, at a change of account, the pending relay
// writes). The outbox is kept.
boost::asio::awaitable<Status> reset_local_caches(const AppState& state, CacheReset reason);

}  // namespace brelmor::client::sync
