/*
 * Logs the client in to its server and opens the live WebSocket link. The order is fixed: the
 * addresses are checked, the TLS roots loaded, the credentials posted, the local caches reset if
 * the account changed, the account session installed, and the link opened with the token from the
 * login. The first failure ends the sequence, except that of the chat channels, which is only
 * logged. Once the token is known, it is hidden in the log lines and link errors made here.
 */
#include "brelmor/client/sync/login.h"

#include "brelmor/client/account/chat_channels.h"
#include "brelmor/client/account/user_profile.h"
#include "brelmor/client/http/address.h"
#include "brelmor/client/http/path.h"
#include "brelmor/client/http/remote_client.h"
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/store/sync_meta.h"
#include "brelmor/client/sync/apply_updates.h"
#include "brelmor/client/sync/hide_token.h"
#include "brelmor/core/json/writer.h"
#include "brelmor/core/log.h"

namespace brelmor::client::sync {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kSyncTarget = "brelmor_client::sync";

// Carries the result of the login to open_account_session, which shares the same HTTP client with
// the session instead of making another.
struct LoggedIn {
  std::shared_ptr<http::RemoteHttpClient> http;
  account::LoginResponse answer;
};

asio::awaitable<Expected<LoggedIn, Error>> login_to_server(const config::ClientConfig& config,
                                                           const http::TlsRoots& roots) {
  if (!config.username || !config.password) co_return Unexpected{Error(kMissingCredentialsText)};
  auto http = http::RemoteHttpClient::create({.roots = roots});
  if (!http) co_return Unexpected{std::move(http).error()};
  // Slashes at the end of the configured address are cut before the path is joined, so it works
  // written with or without one.
  const std::string url = std::string(http::trim_trailing_slashes(config.server_url)) + "/api/v1/auth/login";
  http::RemoteRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = login_body(*config.username, *config.password);
  request.max_answer_bytes = http::kAccountAnswerLimit;
  auto answer = co_await (*http)->send(std::move(request));
  if (!answer) {
    http::RemoteError failure = std::move(answer).error();
    // Sent and answered in part: the answer is what failed, not the server.
    if (failure.kind == http::RemoteFailure::answer_too_large) co_return Unexpected{std::move(failure.error)};
    co_return Unexpected{std::move(failure.error).context("Serveur injoignable (" + url + ")")};
  }
  // Only 200 to 299 counts as a login: a 401 and a redirect such as 302 are both reported as
  // refused, with their status.
  if (answer->status < 200 || answer->status > 299)
    co_return Unexpected{Error("Authentification refusée (" + http::status_with_reason(answer->status) + ")")};
  auto login = account::read_login_response(answer->body);
  if (!login) co_return Unexpected{account::undecodable_answer(login.error().display())};
  co_return LoggedIn{std::move(*http), std::move(*login)};
}

// The session is built first because fetching the channels needs it. If that fetch fails, the
// account is installed with an empty channel list. User, channels and session are then swapped in
// together under one lock, so a reader never sees the user of one account with the session of
// another.
asio::awaitable<void> open_account_session(const AppState& state, const config::ClientConfig& config, LoggedIn login) {
  AccountSession session{std::string(http::trim_trailing_slashes(config.server_url)), login.answer.token, login.http};
  std::vector<model::ChatChannel> channels;
  auto fetched = co_await account::fetch_chat_channels(session, http::RemoteCallKind::link);
  if (fetched) {
    channels = std::move(*fetched);
  } else {
    log::warn(kSyncTarget, "Canaux de chat indisponibles : " + hide_token(fetched.error(), session.token).full());
  }
  AccountState fresh{std::move(login.answer.user), std::move(channels), std::move(session)};
  // The former record is released after the lock, outside it.
  state.account_state->write([&](AccountState& held) { std::swap(held, fresh); });
}

}  // namespace

std::string websocket_address(std::string_view ws_url, std::string_view token) {
  std::string out(ws_url);
  // An address that already has a query gets "&token=", one without gets "?token=". The token is
  // percent-encoded so that its own characters cannot be taken for separators.
  out += ws_url.find('?') != std::string_view::npos ? "&" : "?";
  out += "token=";
  out += http::percent_encode(token);
  return out;
}

// Both texts go through the JSON writer, so a quote or backslash in a password is escaped and
// cannot end the string early.
std::string login_body(std::string_view username, std::string_view password) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("username");
  w.string(username);
  w.key("password");
  w.string(password);
  w.end_object();
  return out;
}

// The HTTP address is checked first, so when both are wrong only that one is reported.
Status check_server_addresses(const config::ClientConfig& config) {
  if (auto a = http::read_address(config.server_url, http::AddressUse::http); !a)
    return Error(std::string(kBadServerUrlText) + " : " + a.error().message());
  if (auto a = http::read_address(config.ws_url, http::AddressUse::websocket); !a)
    return Error(std::string(kBadWsUrlText) + " : " + a.error().message());
  return {};
}

asio::awaitable<Expected<OpenedLink, Error>> connect_and_login(const AppState& state,
                                                               const config::ClientConfig& config) {
  // Nothing goes out, credentials least of all, to an address read some
  // other way than the program's own.
  if (Status bad = check_server_addresses(config); !bad.ok()) co_return Unexpected{std::move(bad).error()};
  http::TlsRoots roots =
      co_await runtime::run_blocking([] { return http::load_tls_roots(http::system_root_sources()); });
  // Without a single root no server certificate could be verified, so the login stops before the
  // credentials are sent.
  if (roots.count == 0) co_return Unexpected{Error(kNoRootsText)};

  auto login = co_await login_to_server(config, roots);
  if (!login) co_return Unexpected{std::move(login).error()};

  // A change of account: the picture of the former one is forgotten before
  // the new account is installed.
  std::shared_ptr<store::DbPool> pool = state.db_pool;
  // Copied out, as the token is below, because the login is moved into open_account_session while
  // both are still needed.
  const std::string user_id = login->answer.user.id;
  auto stored = co_await runtime::run_blocking([&] { return store::meta_get(*pool, "account_id"); });
  if (!stored) co_return Unexpected{std::move(stored).error()};
  // With no stored id there is no former account and nothing to reset, and the same id keeps the
  // caches. If "a" is stored and "b" logs in, they are reset.
  if (*stored && **stored != user_id) {
    if (auto e = co_await reset_local_caches(state, CacheReset::account_change); !e.ok()) co_return Unexpected{std::move(e).error()};
  }
  // The new id is stored only after the reset has succeeded. If the reset fails, the former id
  // stays, and the next login sees the change again and retries.
  if (auto e = co_await runtime::run_blocking([&] { return store::meta_set(*pool, "account_id", user_id); });
      !e.ok())
    co_return Unexpected{std::move(e).error()};

  const std::string token = login->answer.token;
  co_await open_account_session(state, config, std::move(*login));

  std::string address = websocket_address(config.ws_url, token);
  auto link = co_await open_ws_link(std::move(address), roots);
  // The address carries the token, so an error that quotes it would show the token too. The
  // account session is already installed by now and stays so when the link is refused.
  if (!link) co_return Unexpected{hide_token(link.error(), token).context(kWebsocketRefusedText)};
  log::info(kSyncTarget, hide_token("Liaison COP établie (" + user_id + ") avec " + config.ws_url, token));
  co_return OpenedLink{std::move(*link), token};
}

}  // namespace brelmor::client::sync
