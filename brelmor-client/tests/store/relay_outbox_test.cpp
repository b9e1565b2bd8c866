#include "brelmor/client/store/relay_outbox.h"

#include <gtest/gtest.h>

#include "store/store_fixture.h"

namespace brelmor::client {
namespace {

class RelayOutbox : public testing::StoreFixture {};

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(RelayOutbox, QueuedWritesComeBackOldestFirstAndSeqIsNotReused) {
  ASSERT_TRUE(relay_outbox_push(*pool_, "POST", "/api/v1/a", "application/json", bytes("{}")).ok());
  ASSERT_TRUE(relay_outbox_push(*pool_, "DELETE", "/api/v1/b?x=1", std::nullopt, {}).ok());
  EXPECT_EQ(*relay_outbox_count(*pool_), 2);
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
  EXPECT_EQ((*relay_outbox_front(*pool_))->seq, 3);
  EXPECT_EQ(*relay_outbox_count(*pool_), 1);
}

TEST_F(RelayOutbox, ATextBodyReadsAsItsBytesAndAValueOfAnotherClassIsNamed) {
  exec("INSERT INTO relay_outbox (method, path, content_type, body, created_at) VALUES ('POST', '/t', 'a', 'text', 'x')");
  auto row = relay_outbox_front(*pool_);
  ASSERT_TRUE(row && row->has_value());
  EXPECT_EQ((*row)->body, bytes("text"));

  exec("DELETE FROM relay_outbox");
  exec("INSERT INTO relay_outbox (method, path, content_type, body, created_at) VALUES (x'07', '/t', NULL, x'', 'x')");
  auto bad = relay_outbox_front(*pool_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Colonne method de type inattendu (BLOB)");
}

}  // namespace
}  // namespace brelmor::client
