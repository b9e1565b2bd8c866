#include "brelmor/client/handlers/local_handlers.h"

#include <string>
#include <utility>
#include <vector>

#include "brelmor/client/config/ws_url_after_save.h"
#include "brelmor/client/handlers/body.h"
#include "brelmor/client/handlers/track_persistence.h"
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/start_client.h"
#include "brelmor/client/sync/sync_supervisor.h"
#include "brelmor/core/log.h"
#include "brelmor/core/mission/client_device.h"
#include "brelmor/core/model/chat_json.h"
#include "brelmor/core/model/request_body.h"
#include "brelmor/core/model/track_map.h"
#include "brelmor/core/white_space.h"

namespace brelmor::client::handlers {

namespace {

using http::beast_http::status;

constexpr std::string_view kLogTarget = "brelmor_client::handlers";

// The answer form of the settings: never a credential.
http::Response config_answer(config::ClientConfig config) {
  config.password.reset();
  config.aisstream_api_key.reset();
  return http::json_response(status::ok, config::serialize_client_config(config));
}

// An absent, null or empty credential keeps the held one.
void keep_held_secret(std::optional<std::string>& posted, const std::optional<std::string>& held) {
  if (!posted || posted->empty()) posted = held;
}

}  // namespace

http::Response list_messages_handler(const http::Request&, AppState& state) {
  auto messages = state.message_list->get();
  std::string body;
  model::write_chat_messages_json(body, messages);
  return http::json_response(status::ok, std::move(body));
}

boost::asio::awaitable<http::Response> send_message_handler(http::Request req, AppState state) {
  auto decoded = model::deserialize_chat_body(req.body);
  if (!decoded) co_return body_rejection(decoded.error());
  model::ChatMessage message = std::move(decoded).value();

  message.text = std::string(trim_white_space(message.text));
  if (message.text.empty() || message.text.size() > kMaxChatTextBytes) {
    co_return http::text_response(status::bad_request, "Message vide ou trop long");
  }
  message.created_at = DateTime::now();
  // The sender is this client and its acting user, whatever the body says.
  message.sender_id = state.client_config->read([](const config::ClientConfig& c) { return c.client_id; });
  message.sender_callsign = current_actor(state).name;

  auto queue = [state, op = send_chat_op(message)] { return queue_operation(state, op); };
  Status failed = co_await runtime::run_blocking(queue);
  if (!failed.ok()) {
    log::error(kLogTarget, "Mise en file du message impossible : " + failed.error().full());
    co_return http::text_response(status::internal_server_error, "Erreur de la base locale");
  }
  state.message_list->write([&](std::vector<model::ChatMessage>& list) { list.push_back(message); });
  std::string body;
  model::write_chat_message_json(body, message);
  co_return http::json_response(status::created, std::move(body));
}

http::Response list_clients_handler(const http::Request&, AppState& state) {
  std::vector<mission::ClientDevice> devices = state.client_map->read([](const mission::ClientMap& map) {
    std::vector<mission::ClientDevice> out;
    out.reserve(map.size());
    for (const auto& [id, d] : map) out.push_back(d);
    return out;
  });
  std::string body = "[";
  for (size_t i = 0; i < devices.size(); ++i) {
    if (i > 0) body += ',';
    mission::write_client_device_json(body, devices[i]);
  }
  body += ']';
  return http::json_response(status::ok, std::move(body));
}

http::Response upsert_client_handler(const http::Request& req, AppState& state) {
  std::vector<json::PathStep> path;
  auto decoded = mission::deserialize_client_device_body(req.body, path);
  if (!decoded) return body_rejection(decoded.error(), path);
  const mission::ClientDevice& device = *decoded;
  state.client_map->write([&](mission::ClientMap& map) {
    mission::device_map_insert(map, device.id, mission::clone_client_device(device));
  });
  std::string body;
  mission::write_client_device_json(body, device);
  return http::json_response(status::ok, std::move(body));
}

http::Response get_config_handler(const http::Request&, AppState& state) {
  return config_answer(state.client_config->get());
}

boost::asio::awaitable<http::Response> save_config_handler(http::Request req, AppState state,
                                                           std::shared_ptr<config::SecretStore> secrets,
                                                           std::shared_ptr<runtime::AsyncMutex> save_turn) {
  std::vector<json::PathStep> path;
  auto decoded = config::deserialize_client_config_body(req.body, path);
  if (!decoded) co_return body_rejection(decoded.error(), path);
  config::ClientConfig next = std::move(decoded).value();

  // Saves take turns, so two never interleave their file writes or swaps;
  // the settings' own lock is held only for the copy and the swap. The file
  // and the secret store are slow (a flush to disk, a keyring that may take
  // seconds): that work runs on the blocking pool while every reader of the
  // settings (the other routes, acquisition, sync) goes on with the former
  // ones, which stay in force until the swap.
  runtime::AsyncLockGuard turn = co_await save_turn->lock();
  state.client_config->read([&](const config::ClientConfig& held) {
    keep_held_secret(next.password, held.password);
    keep_held_secret(next.aisstream_api_key, held.aisstream_api_key);
    // The page's forms post `ws_url` as they read it: a move to another
    // server takes the WebSocket along, so the new login's token never goes
    // to the former server's.
    next.ws_url = config::ws_url_after_save(held, next);
  });
  auto save = [next, path = state.config_path, secrets]() -> Status {
    return secrets != nullptr ? config::save_client_config(next, path, *secrets)
                              : config::write_client_config_file(next, path);
  };
  Status failed = co_await runtime::run_blocking(save);
  if (!failed.ok()) {
    log::error(kLogTarget, "Échec d'enregistrement de la configuration : " + failed.error().message());
    co_return http::text_response(status::internal_server_error, "Erreur d'écriture");
  }
  // The turn is kept to the end: a later save re-keys the own ship from
  // the id this one leaves.
  config::ClientConfig former =
      state.client_config->write([&](config::ClientConfig& held) { return std::exchange(held, next); });

  state.track_map->write([&](model::TrackMap& map) {
    auto own = model::track_map_remove(map, model::own_ship_track_id(former.client_id));
    if (!own) return;
    // The start-up's own-ship track for the new settings, where the ship is.
    model::Track rebuilt = own_ship_track(next);
    rebuilt.position = own->position;
    rebuilt.trail = std::move(own->trail);
    std::string id = rebuilt.id;
    model::track_map_insert(map, std::move(id), std::move(rebuilt));
  });
  // A save that logs in again: until the link has dropped the former login,
  // the status must not say "online", or the page would take the former
  // user's session for the new one and read its account.
  if (!next.offline_mode && (former.offline_mode || !sync::same_login(former, next)))
    state.sync_status->write([](SyncStatus& s) {
      if (s.link == LinkState::online) s.link = LinkState::connecting;
    });
  state.config_changed->fire();
  log::info(kLogTarget, "Configuration mise à jour et enregistrée dans " + state.config_path.string());
  co_return config_answer(std::move(next));
}

}  // namespace brelmor::client::handlers
