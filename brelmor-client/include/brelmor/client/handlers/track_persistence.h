// What the track-changing routes share: the own ship's id, the acting user
// of a local change, and the step that writes a changed track to the store
// and queues it for the server.
#pragma once

#include <span>
#include <string>

#include "brelmor/client/app_state.h"
#include "brelmor/client/error.h"
#include "brelmor/core/model/chat.h"
#include "brelmor/core/model/track.h"

namespace brelmor::client::handlers {

// "OWN-{client_id}" of the settings now held; read afresh at every call.
std::string ownship_track_id(const AppState& state);

// Who makes a local change: the logged-in profile's callsign (when present
// and not empty) or its display name, supervisor when its role is; nobody
// logged in: the settings' callsign, without the supervisor right.
struct Actor {
  std::string name;
  bool supervisor = false;
};
Actor current_actor(const AppState& state);

// The outbox texts of the three operations the local API queues.
Expected<std::string, Error> track_upsert_op(const model::Track& track);
Expected<std::string, Error> track_delete_op(const std::string& track_id);
Expected<std::string, Error> send_chat_op(const model::ChatMessage& message);

// Queues one operation text and fires the outbox signal.
Status queue_operation(const AppState& state, const Expected<std::string, Error>& op);

// In one transaction: for each id the change made disappear, its row
// deleted and its track_delete queued; then the track's row written when it
// is of a kind that is kept (manual, point of interest, emergency); then its
// track_upsert queued. On any failure nothing is written and the error is
// given; on success the outbox signal fires once. Blocks: run it off the
// runtime's threads.
Status persist_and_queue_track(const AppState& state, const model::Track& track,
                               std::span<const std::string> replaced_ids);

// In one transaction: the row of `id` deleted and its track_delete queued;
// then the outbox signal. Blocks like the above.
Status delete_and_queue_track(const AppState& state, const std::string& id);

}  // namespace brelmor::client::handlers
