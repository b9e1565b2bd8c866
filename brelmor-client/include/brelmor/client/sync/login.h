// connect_and_login: opens one link to the COP server for one sync session.
//
// In this order: both addresses of the settings read as every call to the
// server reads them (http/address.h), so that an address that does not read
// ends the attempt before anything is sent; the trusted roots (none:
// "Aucune autorité de certification système disponible", whatever the
// schemes), the login over HTTP(S) with the settings' credentials, a change
// of account noticed against the stored "account_id" (the local caches are
// then reset once), the account and its remote session installed in the
// shared state, and the WebSocket opened with the token, percent-encoded,
// in its address.
//
// Errors, outermost text first: "Adresse du serveur COP invalide
// (server_url) : {reason}" and "Adresse WebSocket du serveur COP invalide
// (ws_url) : {reason}", the reason as read_address gives it; "Identifiants
// Brelmor absents de la configuration (username / password)"; "Serveur
// injoignable ({login url})" over the HTTP client's error; "Authentification
// refusée ({status} {reason})" for any status outside 200-299, redirects
// included; the HTTP client's error for an answer that does not read; the
// store's error; "Connexion WebSocket refusée" over the WebSocket client's
// error. The token appears in none: neither the address nor what the server
// echoes of it.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/config/client_config.h"
#include "brelmor/client/error.h"
#include "brelmor/client/sync/ws_link.h"
#include "brelmor/core/result.h"

namespace brelmor::client::sync {

inline constexpr const char* kNoRootsText = "Aucune autorité de certification système disponible";
inline constexpr const char* kMissingCredentialsText =
    "Identifiants Brelmor absents de la configuration (username / password)";
inline constexpr const char* kWebsocketRefusedText = "Connexion WebSocket refusée";
inline constexpr const char* kBadServerUrlText = "Adresse du serveur COP invalide (server_url)";
inline constexpr const char* kBadWsUrlText = "Adresse WebSocket du serveur COP invalide (ws_url)";

// The open link, and the token of its session (to hide it from what the
// server sends).
struct OpenedLink {
  std::unique_ptr<WsLink> link;
  std::string token;
};

boost::asio::awaitable<Expected<OpenedLink, Error>> connect_and_login(const AppState& state,
                                                                      const config::ClientConfig& config);

// Success when `server_url` and `ws_url` both read as addresses to send to;
// otherwise the error of the first that does not.
Status check_server_addresses(const config::ClientConfig& config);

// `ws_url`, then "&" when it holds a "?" and "?" otherwise, then "token="
// and the token percent-encoded.
std::string websocket_address(std::string_view ws_url, std::string_view token);

// The compact login body {"username":…,"password":…}.
std::string login_body(std::string_view username, std::string_view password);

}  // namespace brelmor::client::sync
