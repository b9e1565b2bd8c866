// The other routes of the local API that touch the shared state: chat
// messages, client units and the settings.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/config/secret_store.h"
#include "brelmor/client/http/message.h"
#include "brelmor/client/runtime/async_mutex.h"

namespace brelmor::client::handlers {

// The longest chat text kept, in bytes of UTF-8 once trimmed.
inline constexpr size_t kMaxChatTextBytes = 2000;

http::Response list_messages_handler(const http::Request& req, AppState& state);
// Trims the text, refuses an empty or too long one, stamps the time, this
// client as sender and the acting user's name as the sender's callsign,
// queues it for the server, then appends it to the list.
boost::asio::awaitable<http::Response> send_message_handler(http::Request req, AppState state);

http::Response list_clients_handler(const http::Request& req, AppState& state);
http::Response upsert_client_handler(const http::Request& req, AppState& state);

// The settings held, without the two credentials.
http::Response get_config_handler(const http::Request& req, AppState& state);
// Replaces the settings: an absent, null or empty password or
// aisstream_api_key keeps the one held; the file is written first (500
// "Erreur d'écriture" and no change when it fails); then the settings are
// swapped, the own ship re-keyed and the change signal raised. The
// credentials go to `secrets`, or, when none is given, stay in memory only.
// Saves take turns on `save_turn`; the file and secret-store work runs off
// the runtime's threads, and the settings' lock is held only for the swap.
boost::asio::awaitable<http::Response> save_config_handler(http::Request req, AppState state,
                                                           std::shared_ptr<config::SecretStore> secrets,
                                                           std::shared_ptr<runtime::AsyncMutex> save_turn);

}  // namespace brelmor::client::handlers
