// run_sync_supervisor: keeps the post linked with the COP server for the
// whole run, one session at a time.
//
// Each pass reads the settings afresh. In offline mode no session runs: the
// link shows disabled until the settings change (a reconnect request is not
// taken then, so it stays pending for later). Otherwise the link shows
// connecting and a session runs, raced against a settings change: a change
// drops the session on the spot and brings the retry delay back to 1 s; a
// session that ends (always with an error) is logged, shown offline with its
// error, and followed by a wait that a settings change or a reconnect request
// cuts short. After every such wait the delay doubles, up to 30 s; a
// reconnect request never resets it.
//
// A settings change or a reconnect wake-up taken by the losing side of a race
// is not lost: it ends the next wait on it at once.
//
// When the settings turn to offline mode, or name another server, user name
// or password than the ones the held remote session logged in with, that
// session is cleared at once: nothing more goes to the former server under
// the former token, and the callers of the remote session act as off line.
#pragma once

#include <chrono>
#include <functional>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/config/client_config.h"
#include "brelmor/client/error.h"

namespace brelmor::client::sync {

// One session of the link: runs until it fails and returns that failure.
// Dropping its awaitable (through cancellation) must close whatever it opened.
using SyncSession = std::function<boost::asio::awaitable<Error>(AppState state, config::ClientConfig config)>;

// The back-off wait of the given delay. The default is a steady timer; tests
// give a shorter real wait to follow the delays without waiting seconds.
using BackoffWait = std::function<boost::asio::awaitable<void>(std::chrono::seconds delay)>;

inline constexpr std::chrono::seconds kFirstSyncBackoff{1};
inline constexpr std::chrono::seconds kMaxSyncBackoff{30};

// Twice the delay, or exactly 30 s when that is longer.
std::chrono::seconds next_sync_backoff(std::chrono::seconds current);

// Whether two settings log in the same way (server, user name, password).
bool same_login(const config::ClientConfig& a, const config::ClientConfig& b);
// Drops the held remote session with its user's profile and channels.
void clear_remote_session(const AppState& state);

// Never returns; ends only when the calling task is cancelled.
boost::asio::awaitable<void> run_sync_supervisor(AppState state, SyncSession session, BackoffWait wait = {});

}  // namespace brelmor::client::sync
