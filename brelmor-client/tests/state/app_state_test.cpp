/*
 * Checks the state that the parts of the client share: its first values, what copies have in
 * common and how its signals wake a waiter. Each test builds its state with fresh_state on a
 * temporary folder that outlives it. The signal tests spawn coroutines on a local io_context and
 * call settle after the fires, so the counters are read when the coroutines have gone as far as
 * they can.
 */
#include "brelmor/client/app_state.h"

#include <gtest/gtest.h>

#include "runtime/test_support.h"
#include "temp_dir.h"

namespace brelmor::client {
namespace {

using runtime::testing::Outcome;
using runtime::testing::run_lambda;
using runtime::testing::settle;
using runtime::testing::spawn;
namespace asio = boost::asio;

// Builds a state with one track and an open store. A failed opening is noted with EXPECT, because
// ASSERT cannot be used in a function that returns a value; the state then gets a null pool
// instead of reading an absent result.
AppState fresh_state(const testing::TempDir& dir) {
  auto pool = store::DbPool::open(dir / "brelmor-client.db");
  EXPECT_TRUE(pool.has_value());
  model::TrackMap tracks;
  model::Track t;
  t.id = "OWN-1";
  tracks.emplace(t.id, t);
  return make_app_state(dir / "brelmor-client.json", dir.path(), config::default_client_config(), std::move(tracks),
                        pool.has_value() ? *pool : nullptr);
}

TEST(AppState, StartsConnectingWithNothingPendingNoSensorTimeAndNoAccount) {
  testing::TempDir dir;
  AppState s = fresh_state(dir);
  EXPECT_EQ(s.config_path, dir / "brelmor-client.json");
  EXPECT_EQ(s.data_dir, dir.path());

  SyncStatus sync = s.sync_status->get();
  // Compared as a number, so moving the enumerators around fails here even if the name stays
  // right.
  EXPECT_EQ(static_cast<int>(sync.link), 1);
  EXPECT_EQ(sync.pending_ops, 0u);
  EXPECT_FALSE(sync.last_error);
  EXPECT_FALSE(sync.last_sync);
  EXPECT_FALSE(sync.server_version);

  EXPECT_EQ(s.sensor_status->get(), SensorStatus{});
  EXPECT_FALSE(s.sensor_status->get().recording);

  s.account_state->read([](const AccountState& a) {
    EXPECT_FALSE(a.profile);
    EXPECT_TRUE(a.channels.empty());
    EXPECT_FALSE(a.session);
  });
  EXPECT_TRUE(s.message_list->get().empty());
  EXPECT_TRUE(s.client_map->get().empty());
  EXPECT_EQ(s.track_map->get().size(), 1u);
  // Building the state must not count as a settings change.
  EXPECT_EQ(s.config_changed->version(), 0u);
  EXPECT_FALSE(s.outbox_notify->pending());
  EXPECT_FALSE(s.reconnect_notify->pending());
  EXPECT_FALSE(s.relay_flush_lock->locked());
  EXPECT_NE(s.db_pool, nullptr);
}

TEST(AppState, CopiesShareEveryPartAndADroppedCopyLeavesThemIntact) {
  testing::TempDir dir;
  AppState s = fresh_state(dir);
  {
    AppState copy = clone_app_state(s);
    // Compares addresses, not contents: equal settings in two separate objects would not pass.
    EXPECT_EQ(copy.client_config.get(), s.client_config.get());
    EXPECT_EQ(copy.db_pool.get(), s.db_pool.get());
    copy.sync_status->write([](SyncStatus& st) {
      st.link = LinkState::online;
      st.pending_ops = 3;
    });
    copy.track_map->write([](model::TrackMap& m) { m.erase("OWN-1"); });
    // emplace_back returns the new element, so its id can be set in the same statement.
    copy.message_list->write([](std::vector<model::ChatMessage>& l) { l.emplace_back().id = "MSG-1"; });
    copy.config_path = "elsewhere.json";  // a plain value: the original keeps its own
  }
  EXPECT_EQ(s.sync_status->get().link, LinkState::online);
  EXPECT_EQ(s.sync_status->get().pending_ops, 3u);
  EXPECT_TRUE(s.track_map->get().empty());
  ASSERT_EQ(s.message_list->get().size(), 1u);
  EXPECT_EQ(s.message_list->get()[0].id, "MSG-1");
  EXPECT_EQ(s.config_path, dir / "brelmor-client.json");
  // The dropped copy must have given up its share, leaving the original as the only owner.
  EXPECT_EQ(s.sync_status.use_count(), 1);
  // The store must still hand out connections: dropping a copy may not close the shared pool.
  auto lease = s.db_pool->acquire();
  EXPECT_TRUE(lease.has_value());
}

// The receiver is created before the fires, but its coroutine runs only in settle, so the change
// has to be remembered in between.
TEST(AppState, ASettingsChangeFiredBeforeTheWatcherFirstRunsIsSeen) {
  testing::TempDir dir;
  AppState s = fresh_state(dir);
  asio::io_context ctx;
  auto receiver = s.config_changed->subscribe();
  s.config_changed->fire();
  s.config_changed->fire();  // two fires before a wait: one change
  int changes = 0;
  Outcome out;
  spawn(ctx, run_lambda([&]() -> asio::awaitable<void> {
    co_await receiver.changed();
    ++changes;
    co_await receiver.changed();
    ++changes;
  }), out);
  settle(ctx);
  // The first wait ends at once and the second stays suspended. A count of 2 would mean that each
  // fire was queued separately.
  EXPECT_EQ(changes, 1);
  s.config_changed->fire();
  settle(ctx);
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(out.finished);
}

// The signals are fired through the copy and awaited through the original, so the test also shows
// that both use the same notifiers.
TEST(AppState, ReconnectFiredWhileNobodyWaitsWakesTheNextWaitAtOnce) {
  testing::TempDir dir;
  AppState s = fresh_state(dir);
  AppState copy = clone_app_state(s);
  copy.reconnect_notify->fire();
  copy.outbox_notify->fire();
  copy.outbox_notify->fire();
  asio::io_context ctx;
  int reconnects = 0, flushes = 0;
  Outcome a, b;
  spawn(ctx, run_lambda([&]() -> asio::awaitable<void> {
    co_await s.reconnect_notify->wait();
    ++reconnects;
  }), a);
  // Waits twice on purpose: the first wait takes the stored signal, and the second must block
  // until a further fire.
  spawn(ctx, run_lambda([&]() -> asio::awaitable<void> {
    co_await s.outbox_notify->wait();
    ++flushes;
    co_await s.outbox_notify->wait();
    ++flushes;
  }), b);
  settle(ctx);
  EXPECT_EQ(reconnects, 1);
  EXPECT_EQ(flushes, 1);  // two fires while busy: one wake-up
  s.outbox_notify->fire();
  settle(ctx);
  EXPECT_EQ(flushes, 2);
  EXPECT_TRUE(a.finished && b.finished);
}

}  // namespace
}  // namespace brelmor::client
