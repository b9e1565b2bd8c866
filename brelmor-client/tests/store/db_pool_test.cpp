/*
 * Checks how the pool lends its SQLite connections: the limit on leases, the passing on of a freed
 * one, the time limit on waiting and the settings of a connection.
 */
#include "brelmor/client/store/db_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace brelmor::client::store {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

TEST(DbPool, NeverHandsOutMoreThanItsConnectionsAndAWaiterGetsAFreedOne) {
  TempDir dir;
  auto pool = DbPool::open(dir / "x.db", DbPoolOptions{4, 5000ms, 10000ms});
  ASSERT_TRUE(pool);
  std::vector<DbPool::Lease> held;
  for (int i = 0; i < 4; ++i) {
    auto lease = (*pool)->acquire();
    ASSERT_TRUE(lease);
    held.push_back(std::move(*lease));
  }
  std::atomic<bool> got{false};
  sqlite3* handed = nullptr;
  // The thread may ask before or after the release below; both orders end the same way, as the
  // other three connections stay held.
  std::thread waiter([&] {
    auto lease = (*pool)->acquire();
    if (lease) handed = lease->db();
    got = lease.has_value();
  });
  // The pointer is noted first, because the lease is destroyed by the next statement, which gives
  // its connection back.
  sqlite3* released = held.back().db();
  held.pop_back();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(handed, released);
}

TEST(DbPool, AWaiterGivesUpAfterTheAcquireTimeout) {
  TempDir dir;
  auto pool = DbPool::open(dir / "x.db", DbPoolOptions{1, 5000ms, 50ms});
  ASSERT_TRUE(pool);
  auto held = (*pool)->acquire();
  ASSERT_TRUE(held);
  // The only connection is held by this same thread, so nothing can free it and the wait can end
  // only by the 50 ms limit.
  auto second = (*pool)->acquire();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "Aucune connexion libre à la base locale");
}

TEST(DbPool, BusyTimeoutIsSetOnEachConnection) {
  TempDir dir;
  auto pool = DbPool::open(dir / "x.db");
  ASSERT_TRUE(pool);
  auto lease = (*pool)->acquire();
  ASSERT_TRUE(lease);
  sqlite3_stmt* s = nullptr;
  // SQLite keeps this setting per connection and not in the file, so it must be read through a
  // handle from the pool.
  sqlite3_prepare_v2(lease->db(), "PRAGMA busy_timeout", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), 5000);
  sqlite3_finalize(s);
}

}  // namespace
}  // namespace brelmor::client::store
