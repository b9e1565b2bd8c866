#include "brelmor/client/handlers/track_persistence.h"

#include "brelmor/client/store/outbox.h"
#include "brelmor/client/store/track_rows.h"
#include "brelmor/client/sync/client_message_json.h"

namespace brelmor::client {

namespace {

Expected<std::string, Error> op_text(ClientMessage message) {
  auto text = client_message_to_json(message);
  if (!text) return Unexpected{Error(text.error().message)};
  return std::move(text).value();
}

}  // namespace

std::string ownship_track_id(const AppState& state) {
  return state.client_config->read([](const ClientConfig& c) { return model::own_ship_track_id(c.client_id); });
}

Actor current_actor(const AppState& state) {
  return state.account_state->read([&](const AccountState& account) {
    if (account.profile) {
      const UserProfile& p = *account.profile;
      Actor a;
      a.name = p.callsign && !p.callsign->empty() ? *p.callsign : p.display_name;
      a.supervisor = p.role == UserRole::supervisor;
      return a;
    }
    // Lock order: the account's lock, then the settings'.
    return Actor{state.client_config->read([](const ClientConfig& c) { return c.callsign; }), false};
  });
}

Expected<std::string, Error> track_upsert_op(const model::Track& track) {
  return op_text(ClientMessage{ClientMessage::TrackUpsert{track}});
}

Expected<std::string, Error> track_delete_op(const std::string& track_id) {
  return op_text(ClientMessage{ClientMessage::TrackDelete{track_id}});
}

Expected<std::string, Error> send_chat_op(const model::ChatMessage& message) {
  return op_text(ClientMessage{ClientMessage::SendChat{message}});
}

Status queue_operation(const AppState& state, const Expected<std::string, Error>& op) {
  if (!op) return op.error();
  auto notify = state.outbox_notify;
  return queue_op(*state.db_pool, *op, [notify] { notify->fire(); });
}

Status persist_and_queue_track(const AppState& state, const model::Track& track,
                               std::span<const std::string> replaced_ids) {
  for (const auto& id : replaced_ids) {
    if (auto e = delete_stored_track(*state.db_pool, id)) return e;
    if (auto e = queue_operation(state, track_delete_op(id))) return e;
  }
  using model::TrackKind;
  if (track.track_type == TrackKind::manual || track.track_type == TrackKind::point_of_interest ||
      track.track_type == TrackKind::emergency) {
    if (auto e = upsert_track_row(*state.db_pool, track)) return e;
  }
  return queue_operation(state, track_upsert_op(track));
}

}  // namespace brelmor::client
