/*
 * Tests the key and value table of the store, and the reset of the local caches that works partly
 * through it. Reading a key has three outcomes: an error, no value, or a value that may be empty.
 * The reset clears several tables and the last_sync key as one unit, so the tests check both what
 * it must spare and that a failure part of the way leaves the earlier tables untouched.
 */
#include "brelmor/client/store/sync_meta.h"

#include <gtest/gtest.h>

#include "brelmor/client/store/outbox.h"
#include "store/store_fixture.h"

namespace brelmor::client::store {
namespace {

class SyncMeta : public testing::StoreFixture {};

TEST_F(SyncMeta, GetSetAndReplace) {
  auto missing = meta_get(*pool_, "last_sync");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(meta_set(*pool_, "account_id", "u1").ok());
  ASSERT_TRUE(meta_set(*pool_, "account_id", "u2").ok());
  // Setting a key again replaces its row, so two sets leave one row with the later value.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sync_meta"), "1");
  auto v = meta_get(*pool_, "account_id");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->value(), "u2");

  // The empty text is a value, not an absence.
  ASSERT_TRUE(meta_set(*pool_, "relay_last_reject", "").ok());
  auto empty = meta_get(*pool_, "relay_last_reject");
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->has_value());
  EXPECT_EQ(empty->value(), "");
}

TEST_F(SyncMeta, AValueOfAnotherClassIsAnError) {
  // The BLOB is refused with an error and not converted to text, so a damaged value cannot pass
  // for a real one.
  exec("INSERT INTO sync_meta VALUES ('n', x'3432')");
  auto v = meta_get(*pool_, "n");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "Colonne value de type inattendu (BLOB)");
}

TEST_F(SyncMeta, CacheResetEmptiesTheCachesAndKeepsTheOutboxAndOtherKeys) {
  exec("INSERT INTO tracks VALUES ('T1', '{}', 'x')");
  exec("INSERT INTO relay_cache VALUES ('/a', 'text/plain', x'01', 'x')");
  exec("INSERT INTO relay_outbox (method, path, content_type, body, created_at) VALUES ('POST', '/p', NULL, x'', 'x')");
  ASSERT_TRUE(meta_set(*pool_, "last_sync", "2026-01-01T00:00:00+00:00").ok());
  ASSERT_TRUE(meta_set(*pool_, "account_id", "u1").ok());
  ASSERT_TRUE(queue_op(*pool_, "{}", nullptr).ok());

  // Called without the option that keeps them, so the waiting relay writes go as well. The outbox
  // row must stay, since it holds an operation that is still queued.
  ASSERT_TRUE(reset_local_caches(*pool_).ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_cache"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_outbox"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM outbox"), "1");
  // last_sync describes the caches just emptied and goes with them, while account_id stays.
  EXPECT_FALSE(meta_get(*pool_, "last_sync")->has_value());
  EXPECT_EQ(meta_get(*pool_, "account_id")->value(), "u1");
}

TEST_F(SyncMeta, AFailedCacheResetChangesNothing) {
  exec("INSERT INTO tracks VALUES ('T1', '{}', 'x')");
  exec("INSERT INTO relay_cache VALUES ('/a', 'text/plain', x'01', 'x')");
  // The third step fails: the first two must be rolled back.
  exec("DROP TABLE relay_outbox");
  auto e = reset_local_caches(*pool_);
  ASSERT_FALSE(e.ok());
  // The message proves that the reset got as far as the missing table, so the unchanged counts
  // below come from a rollback and not from a reset that stopped at its start.
  EXPECT_EQ(e.error().message(), "no such table: relay_outbox");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), "1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_cache"), "1");
  // The connection is usable again afterwards.
  ASSERT_TRUE(meta_set(*pool_, "k", "v").ok());
}

}  // namespace
}  // namespace brelmor::client::store
