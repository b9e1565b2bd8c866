#include "brelmor/client/sync/set_sync_status.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "brelmor/client/store/local_store.h"
#include "brelmor/client/store/outbox.h"
#include "sql_probe.h"
#include "sync/link_fixture.h"

namespace brelmor::client::sync {
namespace {

namespace asio = boost::asio;

class SetSyncStatus : public testing::LinkFixture {
 protected:
  void set(LinkState link, std::optional<std::string> error) {
    bool done = false;
    asio::co_spawn(ctx_, set_sync_status(state_, link, std::move(error)), [&](std::exception_ptr e) {
      EXPECT_FALSE(e);
      done = true;
    });
    ASSERT_TRUE(run_until([&] { return done; }));
  }
  void queue(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(store::queue_op(*state_.db_pool, R"({"op":"x"})", [] {}).ok());
  }
};

TEST_F(SetSyncStatus, ErrorTextRule) {
  struct Case {
    std::optional<std::string> before;
    LinkState link;
    std::optional<std::string> given;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      // A given text always replaces the held one.
      {"ancienne", LinkState::offline, "Connexion refusée", "Connexion refusée"},
      {std::nullopt, LinkState::connecting, "x", "x"},
      {"ancienne", LinkState::online, "serveur: E1", "serveur: E1"},
      // Without a text, only going online clears it.
      {"ancienne", LinkState::online, std::nullopt, std::nullopt},
      {"ancienne", LinkState::connecting, std::nullopt, "ancienne"},
      {"ancienne", LinkState::disabled, std::nullopt, "ancienne"},
      {"ancienne", LinkState::offline, std::nullopt, "ancienne"},
      {std::nullopt, LinkState::disabled, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    state_.sync_status->write([&](SyncStatus& s) {
      s.link = LinkState::connecting;
      s.last_error = c.before;
      s.server_version = "3.1.0";
    });
    set(c.link, c.given);
    const SyncStatus s = state_.sync_status->get();
    EXPECT_EQ(s.link, c.link) << static_cast<int>(c.link);
    EXPECT_EQ(s.last_error, c.after) << static_cast<int>(c.link) << " " << c.given.value_or("<none>");
    // Fields it does not own are left alone.
    EXPECT_EQ(s.server_version, "3.1.0");
  }
}

TEST_F(SetSyncStatus, PendingCountIsTakenAtEachChangeOnly) {
  set(LinkState::offline, "x");
  EXPECT_EQ(state_.sync_status->get().pending_ops, 0u);
  queue(3);
  set(LinkState::connecting, std::nullopt);
  EXPECT_EQ(state_.sync_status->get().pending_ops, 3u);
  // Rows added while the link stays put do not move the held count.
  queue(2);
  EXPECT_EQ(state_.sync_status->get().pending_ops, 3u);
  set(LinkState::connecting, std::nullopt);
  EXPECT_EQ(state_.sync_status->get().pending_ops, 5u);
}

// The count is the one the store holds in memory: a store that can no longer
// be read, or that another process holds, never keeps the link from moving.
TEST_F(SetSyncStatus, UnreadableStoreStillMovesTheLinkWithTheHeldCount) {
  queue(2);
  set(LinkState::offline, std::nullopt);
  EXPECT_EQ(state_.sync_status->get().pending_ops, 2u);
  testing::exec_sql(*state_.db_pool, "DROP TABLE outbox");
  set(LinkState::disabled, std::nullopt);
  const SyncStatus s = state_.sync_status->get();
  EXPECT_EQ(s.link, LinkState::disabled);
  EXPECT_EQ(s.pending_ops, 2u);
}

// A store that could not count its outbox when it opened holds no count to
// give: the link still moves, and the count it shows is 0, not one it held
// before.
TEST_F(SetSyncStatus, AnOutboxNotCountedWhenTheStoreOpenedGivesZeroAndStillMovesTheLink) {
  queue(2);
  testing::exec_sql(*state_.db_pool,
                    "ALTER TABLE outbox RENAME TO outbox_aside;"
                    "CREATE TABLE gone (x); CREATE VIEW outbox AS SELECT * FROM gone; DROP TABLE gone");
  auto reopened = store::open_local_store(dir_.path());
  ASSERT_TRUE(reopened) << reopened.error().full();
  ASSERT_FALSE((*reopened)->queue_counts().get().outbox);
  state_.db_pool = *reopened;
  state_.sync_status->write([](SyncStatus& s) { s.pending_ops = 5; });
  set(LinkState::offline, "x");
  const SyncStatus s = state_.sync_status->get();
  EXPECT_EQ(s.link, LinkState::offline);
  EXPECT_EQ(s.last_error, "x");
  EXPECT_EQ(s.pending_ops, 0u);
}

}  // namespace
}  // namespace brelmor::client::sync
