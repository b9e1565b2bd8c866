/*
 * Holds what account requests share: copying the session out, building a request that carries its
 * token, and writing a result back. The copy taken at the start is also the proof handed to
 * write_account_if_current at the end.
 */
#include "brelmor/client/account/current_session.h"

namespace brelmor::client::account {

std::optional<AccountSession> current_session(const AppState& state) { return current_session(*state.account_state); }

std::optional<AccountSession> current_session(const runtime::Guarded<AccountState>& account) {
  return account.read([](const AccountState& a) { return a.session; });
}

http::RemoteRequest session_request(const AccountSession& session, std::string method, std::string_view path,
                              size_t max_answer_bytes) {
  http::RemoteRequest request;
  request.method = std::move(method);
  // Trimming first avoids a double slash, as `path` brings its own leading one.
  request.url = std::string(http::trim_trailing_slashes(session.server_url)).append(path);
  request.headers.emplace_back("Authorization", "Bearer " + session.token);
  request.max_answer_bytes = max_answer_bytes;
  return request;
}

// All three must match: a new token on the same server is another session.
bool same_session(const AccountSession& a, const AccountSession& b) {
  return a.http == b.http && a.server_url == b.server_url && a.token == b.token;
}

bool write_account_if_current(const AppState& state, const AccountSession& started_with,
                              const std::function<void(AccountState&)>& change) {
  // Check and change share one write, so no login can slip between them. False means `change` did
  // not run.
  return state.account_state->write([&](AccountState& a) {
    if (!a.session || !same_session(*a.session, started_with)) return false;
    change(a);
    return true;
  });
}

}  // namespace brelmor::client::account
