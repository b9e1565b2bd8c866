#include "brelmor/client/sync/sync_supervisor.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "brelmor/client/runtime/change_signal.h"
#include "brelmor/client/runtime/select.h"
#include "brelmor/client/runtime/task_end.h"
#include "brelmor/client/runtime/wake_signal.h"
#include "brelmor/client/sync/set_sync_status.h"
#include "brelmor/core/log.h"

namespace brelmor::client::sync {

namespace asio = boost::asio;
using std::chrono::seconds;

namespace {

constexpr std::string_view kSyncTarget = "brelmor_client::sync";

asio::awaitable<void> timer_wait(seconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
}

// Runs the session and keeps its error. A session that throws instead of
// returning its error is a failed session like any other: the supervisor
// must outlive it. Cancellation (the session dropped) goes on up.
asio::awaitable<void> run_into(asio::awaitable<Error> session, std::shared_ptr<std::optional<Error>> out) {
  try {
    *out = co_await std::move(session);
  } catch (...) {
    std::exception_ptr e = std::current_exception();
    if (runtime::is_cancellation(e)) throw;
    try {
      throw;
    } catch (const std::exception& ex) {
      *out = Error(ex.what());
    } catch (...) {
      *out = Error("Erreur inconnue");
    }
  }
}

// The wait for a settings change, as a branch of a race. A change it took
// while losing is kept in `taken`: the next wait on a change then ends at
// once, as if the change had just come.
runtime::Branch change_branch(runtime::ChangeReceiver& changes, bool& taken) {
  return runtime::Branch(changes.changed(), [&taken] { taken = true; });
}

}  // namespace

bool same_login(const config::ClientConfig& a, const config::ClientConfig& b) {
  return a.server_url == b.server_url && a.username == b.username && a.password == b.password;
}

void clear_remote_session(const AppState& state) {
  // Without a session there is no logged-in user: the profile and the
  // channels go with it. The former record is released after the lock,
  // outside it.
  AccountState former;
  state.account_state->write([&](AccountState& a) { std::swap(former, a); });
}

seconds next_sync_backoff(seconds current) { return std::min(current * 2, kMaxSyncBackoff); }

asio::awaitable<void> run_sync_supervisor(AppState state, SyncSession session, BackoffWait wait) {
  if (!wait) wait = timer_wait;
  runtime::ChangeReceiver changes = state.config_changed->subscribe();
  // A change taken by the losing side of a race (see change_branch).
  bool change_taken = false;
  seconds backoff = kFirstSyncBackoff;

  // The settings the held remote session logged in with, as far as the
  // supervisor knows: a session of other settings is cleared at once.
  std::optional<config::ClientConfig> session_config;

  for (;;) {
    const config::ClientConfig config = state.client_config->get();
    if (session_config && (config.offline_mode || !same_login(*session_config, config))) {
      clear_remote_session(state);
      session_config.reset();
    }

    if (config.offline_mode) {
      co_await set_sync_status(state, LinkState::disabled);
      if (change_taken)
        change_taken = false;
      else
        co_await changes.changed();
      continue;
    }

    co_await set_sync_status(state, LinkState::connecting);
    if (change_taken) {
      // The change is already there: the session would be dropped at once.
      change_taken = false;
      backoff = kFirstSyncBackoff;
      continue;
    }
    session_config = config;
    auto ended = std::make_shared<std::optional<Error>>();
    runtime::Branch run(run_into(session(state, config), ended));
    if (co_await runtime::select(std::move(run), change_branch(changes, change_taken)) == 1) {
      backoff = kFirstSyncBackoff;
      continue;
    }

    const std::string text = ended->has_value() ? (*ended)->full() : std::string();
    log::warn(kSyncTarget, "Liaison COP interrompue : " + text);
    co_await set_sync_status(state, LinkState::offline, text);

    if (change_taken) {
      change_taken = false;
    } else {
      runtime::Branch delay(wait(backoff));
      co_await runtime::select(std::move(delay), change_branch(changes, change_taken),
                               runtime::wake_branch(*state.reconnect_notify));
    }
    backoff = next_sync_backoff(backoff);
  }
}

}  // namespace brelmor::client::sync
