// The open remote session, as the callers of the remote server take it: a
// copy, usable after the lock is released and after a later login has
// replaced the held session (the copy keeps its own address and token, and
// shares the HTTP client).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "brelmor/client/app_state.h"
#include "brelmor/client/http/remote_client.h"

namespace brelmor::client::account {

// A copy of the held session, or nothing before the first successful login
// and after the held one was cleared.
std::optional<AccountSession> current_session(const AppState& state);
// The same, for a holder of the account state alone.
std::optional<AccountSession> current_session(const runtime::Guarded<AccountState>& account);

// A request to the COP server under the session, for its HTTP client: the
// session's address less its trailing "/", followed by `path` byte for byte
// (it begins with "/"), and the one header Authorization "Bearer {token}".
// The caller adds what its call needs (Content-Type, body).
http::RemoteRequest session_request(const AccountSession& session, std::string method, std::string_view path,
                              size_t max_answer_bytes);

// True when both are the same session: the same client handle, address and
// token.
bool same_session(const AccountSession& a, const AccountSession& b);

// Runs `change` on the account state under its write lock only when the
// held session is still `started_with`, so that the late answer of a former
// session never lands in the new one. Returns whether it ran.
bool write_account_if_current(const AppState& state, const AccountSession& started_with,
                              const std::function<void(AccountState&)>& change);

}  // namespace brelmor::client::account
