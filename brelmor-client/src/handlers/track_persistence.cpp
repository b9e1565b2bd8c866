/*
 * Writes track changes to the local SQLite store and queues the matching client messages in an
 * outbox. Each track change turns its messages into text first, then edits the rows and adds the
 * outbox entries in one transaction, and fires the outbox notification only once that has
 * succeeded. The identity helpers supply the own ship's track id and the current user's name and
 * rights, on which the handlers base their checks.
 */
#include "brelmor/client/handlers/track_persistence.h"

#include <vector>

#include "brelmor/client/store/db_pool.h"
#include "brelmor/client/store/outbox.h"
#include "brelmor/client/store/track_rows.h"
#include "brelmor/client/sync/client_message_json.h"

namespace brelmor::client::handlers {

namespace {

// Keeps only the message of a serialization failure and wraps it in the Error type used here.
Expected<std::string, Error> op_text(sync::ClientMessage message) {
  auto text = sync::client_message_to_json(message);
  if (!text) return Unexpected{Error(text.error().message)};
  return std::move(text).value();
}

}  // namespace

std::string ownship_track_id(const AppState& state) {
  return state.client_config->read([](const config::ClientConfig& c) { return model::own_ship_track_id(c.client_id); });
}

Actor current_actor(const AppState& state) {
  return state.account_state->read([&](const AccountState& account) {
    if (account.profile) {
      const account::UserProfile& p = *account.profile;
      Actor a;
      // An absent or empty callsign falls back to the display name. This name is what gets
      // recorded as a track's creator and compared at deletion.
      a.name = p.callsign && !p.callsign->empty() ? *p.callsign : p.display_name;
      a.supervisor = p.role == account::UserRole::supervisor;
      return a;
    }
    // Lock order: the account's lock, then the settings'.
    return Actor{state.client_config->read([](const config::ClientConfig& c) { return c.callsign; }), false};
  });
}

Expected<std::string, Error> track_upsert_op(const model::Track& track) {
  return op_text(sync::ClientMessage{sync::ClientMessage::TrackUpsert{track}});
}

Expected<std::string, Error> track_delete_op(const std::string& track_id) {
  return op_text(sync::ClientMessage{sync::ClientMessage::TrackDelete{track_id}});
}

Expected<std::string, Error> send_chat_op(const model::ChatMessage& message) {
  return op_text(sync::ClientMessage{sync::ClientMessage::SendChat{message}});
}

// Takes the result of one of the builders above directly: a failed build is returned as the error
// and nothing is queued.
Status queue_operation(const AppState& state, const Expected<std::string, Error>& op) {
  if (!op) return op.error();
  // The callback captures this copy of the handle, not a reference to state.
  auto notify = state.outbox_notify;
  return store::queue_op(*state.db_pool, *op, [notify] { notify->fire(); });
}

Status persist_and_queue_track(const AppState& state, const model::Track& track,
                               std::span<const std::string> replaced_ids) {
  // Every text first: a change that cannot be written whole writes nothing.
  std::vector<std::string> deletes;
  // Filled in the order of replaced_ids, since the transaction pairs deletes[i] with
  // replaced_ids[i].
  deletes.reserve(replaced_ids.size());
  for (const auto& id : replaced_ids) {
    auto op = track_delete_op(id);
    if (!op) return op.error();
    deletes.push_back(std::move(op).value());
  }
  auto upsert = track_upsert_op(track);
  if (!upsert) return upsert.error();
  using model::TrackKind;
  // Only these three kinds get a row in the local store. Others, such as AIS tracks, are still
  // queued as an upsert.
  const bool kept = track.track_type == TrackKind::manual || track.track_type == TrackKind::point_of_interest ||
                    track.track_type == TrackKind::emergency;
  store::QueueChange queued;
  // An error returned from any step is handed back through in_transaction. For one replaced id and
  // a manual track the order is: delete the row, queue the delete, store the track, queue the
  // upsert.
  Status failed = store::in_transaction(*state.db_pool, queued, [&](sqlite3* db) -> Status {
    for (std::size_t i = 0; i < replaced_ids.size(); ++i) {
      if (auto e = store::delete_stored_track(db, replaced_ids[i]); !e.ok()) return e;
      if (auto e = store::insert_outbox_row(db, deletes[i], queued); !e.ok()) return e;
    }
    if (kept) {
      if (auto e = store::upsert_track_row(db, track); !e.ok()) return e;
    }
    // Queued last, so the removal of former ids precedes the merged track in the outbox.
    return store::insert_outbox_row(db, *upsert, queued);
  });
  // Fired after the transaction, when the new entries are there to be found.
  if (failed.ok()) state.outbox_notify->fire();
  return failed;
}

Status delete_and_queue_track(const AppState& state, const std::string& id) {
  // Built before the transaction opens, so a serialization failure leaves the stored row in place.
  auto op = track_delete_op(id);
  if (!op) return op.error();
  store::QueueChange queued;
  Status failed = store::in_transaction(*state.db_pool, queued, [&](sqlite3* db) -> Status {
    if (auto e = store::delete_stored_track(db, id); !e.ok()) return e;
    return store::insert_outbox_row(db, *op, queued);
  });
  if (failed.ok()) state.outbox_notify->fire();
  return failed;
}

}  // namespace brelmor::client::handlers
