/*
 * Tests the cache of relay answers: storing and replacing by key, exact and prefix lookup, and the
 * limits on what is kept. A put both writes the answer and trims the oldest rows by stored_at, in
 * one transaction, so a failed trim also undoes the write. Three limits are covered: 500 rows, 256
 * MiB of bodies in total and 4 MiB for one answer. Rows are often arranged with raw SQL to give
 * them chosen dates, since stored_at decides both what is trimmed and which prefix match wins.
 */
#include "brelmor/client/store/relay_cache.h"

#include <gtest/gtest.h>

#include <thread>

#include "store/store_fixture.h"

namespace brelmor::client::store {
namespace {

class RelayCache : public testing::StoreFixture {};

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(RelayCache, PutReplacesAndGetReadsBack) {
  ASSERT_TRUE(relay_cache_put(*pool_, "/api/v1/x?a=1", "application/json", bytes("[1]")).ok());
  ASSERT_TRUE(relay_cache_put(*pool_, "/api/v1/x?a=1", "text/plain", bytes("two")).ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_cache"), "1");
  // SQLite keeps the class a value is bound with, whatever the column says, so the stored type is
  // checked apart from the bytes.
  EXPECT_EQ(scalar("SELECT typeof(body) FROM relay_cache"), "blob");
  auto got = relay_cache_get(*pool_, "/api/v1/x?a=1");
  ASSERT_TRUE(got);
  // Two layers are unwrapped: the outer one tells whether the query worked, the inner one whether
  // the key exists. A missing key is therefore a success with no value, as "/other" shows below.
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->content_type, "text/plain");
  EXPECT_EQ((*got)->body, bytes("two"));
  EXPECT_TRUE((*got)->stored_at.ends_with("+00:00"));
  auto none = relay_cache_get(*pool_, "/other");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST_F(RelayCache, AnEmptyBodyIsStoredAsAnEmptyBlob) {
  ASSERT_TRUE(relay_cache_put(*pool_, "/e", "text/plain", {}).ok());
  auto got = relay_cache_get(*pool_, "/e");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_TRUE((*got)->body.empty());
}

TEST_F(RelayCache, KeepsOnlyTheNewest500) {
  // Older rows arranged directly, with increasing stored_at.
  exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 519) "
       "INSERT INTO relay_cache SELECT '/k' || i, 'text/plain', x'00', "
       "'2020-01-01T00:' || printf('%02d:%02d', i / 60, i % 60) || '+00:00' FROM n");
  // The 520 arranged rows, /k0 to /k519, become 521 with this one, so 521 - 500 = 21 must go.
  // Their dates are minutes and seconds built from i, zero-padded so that text order is time
  // order: i = 75 gives 00:01:15.
  ASSERT_TRUE(relay_cache_put(*pool_, "/fresh", "text/plain", bytes("f")).ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_cache"), "500");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_cache WHERE key = '/fresh'"), "1");
  // The 21 oldest went: /k0 .. /k20.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_cache WHERE key IN ('/k0', '/k20')"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_cache WHERE key = '/k21'"), "1");
}

TEST_F(RelayCache, KeepsTheNewestAnswersWithinTwoHundredFiftySixMebibytes) {
  // Sixty-four answers of 4 MiB, one a second: exactly at the bound, all stay.
  exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 63) "
       "INSERT INTO relay_cache SELECT '/big' || i, 'application/octet-stream', zeroblob(4194304), "
       "'2020-01-01T00:' || printf('%02d:%02d', i / 60, i % 60) || '+00:00' FROM n");
  // 64 x 4194304 is 268435456 bytes, the whole allowance. The date is given explicitly to place
  // this row after /big63, which is at 00:01:03.
  ASSERT_TRUE(relay_cache_put(*pool_, "/small", "text/plain", bytes("s"), "2020-01-01T00:02:00+00:00").ok());
  // One byte more than the bound: the oldest goes, however small the newest.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_cache"), "64");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_cache WHERE key = '/big0'"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_cache WHERE key IN ('/big1', '/big63', '/small')"), "3");

  // A newer answer at the limit pushes out the oldest to make room.
  const std::vector<uint8_t> large(kRelayCacheAnswerLimit, 'L');
  // 63 large rows and one byte are stored, 264241153 bytes; another 4194304 makes 268435457, one
  // byte too many. Removing /big1 is enough, so /big2 becomes the oldest.
  ASSERT_TRUE(relay_cache_put(*pool_, "/large", "text/plain", large, "2020-01-01T00:02:10+00:00").ok());
  EXPECT_EQ(scalar("SELECT group_concat(key, ' ') FROM (SELECT key FROM relay_cache ORDER BY stored_at LIMIT 2)"),
            "/big2 /big3");
  // The sum is compared inside SQL, so the expected text is "1" for true.
  EXPECT_EQ(scalar("SELECT SUM(length(body)) <= 268435456 FROM relay_cache"), "1");
}

TEST_F(RelayCache, AnAnswerOverFourMebibytesIsNotKept) {
  const std::vector<uint8_t> limit(kRelayCacheAnswerLimit, 'a');
  ASSERT_TRUE(relay_cache_put(*pool_, "/at-limit", "text/plain", limit).ok());
  ASSERT_TRUE(relay_cache_put(*pool_, "/kept", "text/plain", bytes("old")).ok());
  std::vector<uint8_t> over(limit);
  over.push_back('b');
  // Refusing an oversized answer is not an error: the put succeeds and stores nothing, so a caller
  // cannot tell from the status that the answer was skipped.
  ASSERT_TRUE(relay_cache_put(*pool_, "/over", "text/plain", over).ok());
  // The key already has a small answer. It must survive as it was, which is why /kept still has
  // the 3 bytes of "old" at the end.
  ASSERT_TRUE(relay_cache_put(*pool_, "/kept", "text/plain", over).ok());
  EXPECT_EQ(scalar("SELECT group_concat(key || ' ' || length(body), ', ') FROM (SELECT * FROM relay_cache ORDER BY key)"),
            "/at-limit 4194304, /kept 3");
}

TEST_F(RelayCache, AFailedTrimLeavesNothingOfTheWrite) {
  // Exactly 500 rows are arranged, so the next put makes 501 and has to delete one. With fewer
  // rows no delete would run and the trigger below would never fire.
  exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
       "INSERT INTO relay_cache SELECT '/k' || i, 'text/plain', x'00', '2020-01-01T00:00:00+00:00' FROM n");
  exec("CREATE TRIGGER no_trim BEFORE DELETE ON relay_cache BEGIN SELECT RAISE(ABORT, 'trim refused'); END");
  auto failed = relay_cache_put(*pool_, "/fresh", "text/plain", bytes("f"));
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().full().find("trim refused"), std::string::npos) << failed.error().full();
  // The count alone would not prove the rollback, since a successful trim also ends at 500; the
  // absence of /fresh does.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_cache"), "500");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_cache WHERE key = '/fresh'"), "0");
  // The connection is usable again: no transaction was left open.
  exec("DROP TRIGGER no_trim");
  ASSERT_TRUE(relay_cache_put(*pool_, "/fresh", "text/plain", bytes("f")).ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_cache WHERE key = '/fresh'"), "1");
}

TEST_F(RelayCache, PrefixLookupTakesWildcardsAndBackslashLiterally) {
  struct Row {
    const char* key;
    const char* stored_at;
  };
  // Rows come in pairs: the one wanted and a newer decoy that a careless pattern would also match.
  // As the newest match wins, an unescaped "_" in "/api/a_b/" would return /api/aXb/2, dated
  // 00:00:09, instead of /api/a_b/1.
  const Row rows[] = {
      {"/api/a_b/1", "2020-01-01T00:00:01+00:00"}, {"/api/aXb/2", "2020-01-01T00:00:09+00:00"},
      {"/api/50%/1", "2020-01-01T00:00:01+00:00"}, {"/api/500/2", "2020-01-01T00:00:09+00:00"},
      {"/api/c\\d/1", "2020-01-01T00:00:01+00:00"}, {"/api/c\\\\d/2", "2020-01-01T00:00:09+00:00"},
      {"/api/t/old", "2020-01-01T00:00:01+00:00"}, {"/api/t/new", "2020-01-01T00:00:05+00:00"},
  };
  for (const auto& r : rows)
    exec(std::string("INSERT INTO relay_cache VALUES ('") + r.key + "', 'text/plain', CAST('" + r.key +
         "' AS BLOB), '" + r.stored_at + "')");
  const struct {
    const char* prefix;
    const char* expected_key;  // nullptr: nothing
  } cases[] = {
      {"/api/a_b/", "/api/a_b/1"},   {"/api/50%/", "/api/50%/1"}, {"/api/c\\d/", "/api/c\\d/1"},
      {"/api/t/", "/api/t/new"},     {"/api/a_", "/api/a_b/1"},  {"/api/zz", nullptr},
      {"/api/c\\", "/api/c\\\\d/2"},
  };
  for (const auto& c : cases) {
    auto got = relay_cache_find_prefix(*pool_, c.prefix);
    ASSERT_TRUE(got) << c.prefix;
    if (!c.expected_key) {
      EXPECT_FALSE(got->has_value()) << c.prefix;
      continue;
    }
    ASSERT_TRUE(got->has_value()) << c.prefix;
    EXPECT_EQ(std::string((*got)->body.begin(), (*got)->body.end()), c.expected_key) << c.prefix;
  }
}

TEST(LikePrefixPattern, EscapesBackslashFirstThenWildcards) {
  // The order matters because escaping "%" and "_" adds backslashes of its own. Were the backslash
  // handled last, those would be doubled, and the "%" after them would act as a wildcard again.
  // The final "%" is the one real wildcard.
  EXPECT_EQ(like_prefix_pattern("a%b_c\\d"), "a\\%b\\_c\\\\d%");
  // An empty prefix leaves just the wildcard, which matches any key.
  EXPECT_EQ(like_prefix_pattern(""), "%");
  EXPECT_EQ(replace_char("x_y_", '_', "\\_"), "x\\_y\\_");
}

}  // namespace
}  // namespace brelmor::client::store
