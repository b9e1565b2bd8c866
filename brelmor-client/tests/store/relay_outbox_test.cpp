/*
 * Tests the queue of relay writes waiting to be sent, as its consumer uses it: look at the front
 * row, then delete it once delivered or refuse it with a recorded reason. The front is the lowest
 * seq, and looking does not remove it, so a row stays until one of the two calls takes it away. A
 * refusal touches two tables, and the tests make each half fail in turn to show that neither
 * remains alone.
 */
#include "brelmor/client/store/relay_outbox.h"

#include <gtest/gtest.h>

#include "store/store_fixture.h"

namespace brelmor::client::store {
namespace {

class RelayOutbox : public testing::StoreFixture {};

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(RelayOutbox, QueuedWritesComeBackOldestFirstAndSeqIsNotReused) {
  ASSERT_TRUE(relay_outbox_push(*pool_, "POST", "/api/v1/a", "application/json", bytes("{}")).ok());
  ASSERT_TRUE(relay_outbox_push(*pool_, "DELETE", "/api/v1/b?x=1", std::nullopt, {}).ok());
  EXPECT_EQ(*relay_outbox_count(*pool_), 2);
  // An absent content type is stored as NULL and not as an empty text, so it reads back below as
  // an optional with no value.
  EXPECT_EQ(scalar("SELECT content_type IS NULL FROM relay_outbox WHERE seq = 2"), "1");

  auto first = relay_outbox_front(*pool_);
  ASSERT_TRUE(first && first->has_value());
  EXPECT_EQ((*first)->seq, 1);
  EXPECT_EQ((*first)->method, "POST");
  EXPECT_EQ((*first)->path, "/api/v1/a");
  EXPECT_EQ((*first)->content_type, std::optional<std::string>("application/json"));
  EXPECT_EQ((*first)->body, bytes("{}"));
  ASSERT_TRUE(relay_outbox_delete(*pool_, 1).ok());

  auto second = relay_outbox_front(*pool_);
  ASSERT_TRUE(second && second->has_value());
  EXPECT_EQ((*second)->seq, 2);
  EXPECT_FALSE((*second)->content_type.has_value());
  EXPECT_TRUE((*second)->body.empty());
  ASSERT_TRUE(relay_outbox_delete(*pool_, 2).ok());

  auto none = relay_outbox_front(*pool_);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(relay_outbox_push(*pool_, "PUT", "/c", std::nullopt, bytes("z")).ok());
  // The queue was empty before this push, yet numbering goes on from 2 to 3. A delete repeated
  // with an old seq therefore cannot hit a newer write.
  EXPECT_EQ((*relay_outbox_front(*pool_))->seq, 3);
  EXPECT_EQ(*relay_outbox_count(*pool_), 1);
}

TEST_F(RelayOutbox, ATextBodyReadsAsItsBytesAndAValueOfAnotherClassIsNamed) {
  // A body inserted as TEXT is accepted and read as its bytes, whereas a method stored as a BLOB,
  // further down, fails the read with the column and the class named in the message.
  exec("INSERT INTO relay_outbox (method, path, content_type, body, created_at) VALUES ('POST', '/t', 'a', 'text', 'x')");
  auto row = relay_outbox_front(*pool_);
  ASSERT_TRUE(row && row->has_value());
  EXPECT_EQ((*row)->body, bytes("text"));

  // The front call returns one row, the oldest, so the readable row has to go before the bad one
  // can be reached.
  exec("DELETE FROM relay_outbox");
  exec("INSERT INTO relay_outbox (method, path, content_type, body, created_at) VALUES (x'07', '/t', NULL, x'', 'x')");
  auto bad = relay_outbox_front(*pool_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Colonne method de type inattendu (BLOB)");
}

TEST_F(RelayOutbox, ARefusalIsRecordedAndItsRowDeletedTogetherOrNotAtAll) {
  // Each case makes one of the two steps fail: the other must not remain.
  const struct {
    const char* trigger;
    const char* cause;
  } cases[] = {
      {"CREATE TRIGGER stop BEFORE DELETE ON relay_outbox BEGIN SELECT RAISE(ABORT, 'suppression refusée'); END",
       "suppression refusée"},
      {"CREATE TRIGGER stop BEFORE INSERT ON sync_meta BEGIN SELECT RAISE(ABORT, 'refus non noté'); END",
       "refus non noté"},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM relay_outbox");
    // The previous case ends with a recorded refusal. It must be cleared, since this case expects
    // no row in sync_meta after its failure.
    exec("DELETE FROM sync_meta");
    ASSERT_TRUE(relay_outbox_push(*pool_, "POST", "/api/v1/zones", std::nullopt, bytes("{}")).ok());
    // The seq is read back and not assumed: numbers are not reused, so the second case does not
    // start at 1 again.
    const std::string seq = scalar("SELECT seq FROM relay_outbox");
    exec(c.trigger);
    auto failed = relay_outbox_refuse(*pool_, std::stoll(seq), "relay_last_reject", "POST /api/v1/zones refusée (404) : ");
    ASSERT_FALSE(failed.ok()) << c.cause;
    EXPECT_NE(failed.error().full().find(c.cause), std::string::npos) << failed.error().full();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_outbox"), "1") << c.cause;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sync_meta"), "0") << c.cause;

    exec("DROP TRIGGER stop");
    // The same call on the same row now succeeds, which shows that the failed attempt left the row
    // in place and the connection usable.
    ASSERT_TRUE(relay_outbox_refuse(*pool_, std::stoll(seq), "relay_last_reject", "POST /api/v1/zones refusée (404) : ").ok());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_outbox"), "0") << c.cause;
    EXPECT_EQ(scalar("SELECT value FROM sync_meta WHERE key = 'relay_last_reject'"),
              "POST /api/v1/zones refusée (404) : ")
        << c.cause;
  }
}

}  // namespace
}  // namespace brelmor::client::store
