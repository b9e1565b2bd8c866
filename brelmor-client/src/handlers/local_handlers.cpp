#include "brelmor/client/handlers/local_handlers.h"

#include <string>
#include <vector>

#include "brelmor/client/handlers/body.h"
#include "brelmor/client/handlers/track_persistence.h"
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/core/log.h"
#include "brelmor/core/mission/client_device.h"
#include "brelmor/core/model/chat_json.h"
#include "brelmor/core/model/request_body.h"
#include "brelmor/core/model/track_map.h"
#include "brelmor/core/white_space.h"

namespace brelmor::client {

namespace {

using http::beast_http::status;

constexpr std::string_view kLogTarget = "brelmor_client::handlers";

// The answer form of the settings: never a credential.
http::Response config_answer(ClientConfig config) {
  config.password.reset();
  config.aisstream_api_key.reset();
  return http::json_response(status::ok, serialize_client_config(config));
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
  if (message.text.empty() || message.text.size() > max_chat_text_bytes) {
    co_return http::text_response(status::bad_request, "Message vide ou trop long");
  }
  message.created_at = DateTime::now();
  // The sender is this client and its acting user, whatever the body says.
  message.sender_id = state.client_config->read([](const ClientConfig& c) { return c.client_id; });
  message.sender_callsign = current_actor(state).name;

  Status failed = co_await runtime::run_blocking([&] { return queue_operation(state, send_chat_op(message)); });
  if (failed) {
    log::error(kLogTarget, "Mise en file du message impossible : " + failed->full());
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

http::Response save_config_handler(const http::Request& req, AppState& state, SecretStore* secrets) {
  std::vector<json::PathStep> path;
  auto decoded = deserialize_client_config_body(req.body, path);
  if (!decoded) return body_rejection(decoded.error(), path);
  ClientConfig next = std::move(decoded).value();

  // The write lock covers the credential rule, the file write and the swap,
  // so two saves never interleave.
  std::optional<ClientConfig> former = state.client_config->write([&](ClientConfig& held) -> std::optional<ClientConfig> {
    keep_held_secret(next.password, held.password);
    keep_held_secret(next.aisstream_api_key, held.aisstream_api_key);
    Status failed = secrets != nullptr ? save_client_config(next, state.config_path, *secrets)
                                       : write_client_config_file(next, state.config_path);
    if (failed) {
      log::error(kLogTarget, "\xC3\x89" "chec d'enregistrement de la configuration : " + failed->message());
      return std::nullopt;
    }
    ClientConfig old = std::move(held);
    held = next;
    return old;
  });
  if (!former) return http::text_response(status::internal_server_error, "Erreur d'\xC3\xA9" "criture");

  state.track_map->write([&](model::TrackMap& map) {
    auto own = model::track_map_remove(map, model::own_ship_track_id(former->client_id));
    if (!own) return;
    model::Track rebuilt;
    rebuilt.id = model::own_ship_track_id(next.client_id);
    rebuilt.track_type = model::TrackKind::ownship;
    rebuilt.classification = model::Affiliation::friendly;
    rebuilt.label = next.callsign;
    rebuilt.callsign = next.callsign;
    rebuilt.vessel_type = "Patrol / Unit";
    rebuilt.position = own->position;
    rebuilt.trail = std::move(own->trail);
    rebuilt.stanag1166 = "TU";
    rebuilt.nationality = "FRA";
    rebuilt.source_id = next.client_id;
    rebuilt.updated_at = DateTime::now();
    std::string id = rebuilt.id;
    model::track_map_insert(map, std::move(id), std::move(rebuilt));
  });
  state.config_changed->fire();
  log::info(kLogTarget, "Configuration mise \xC3\xA0 jour et enregistr\xC3\xA9" "e dans " + state.config_path.string());
  return config_answer(std::move(next));
}

}  // namespace brelmor::client
