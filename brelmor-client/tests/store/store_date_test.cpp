/*
 * Checks that the stored date text uses the shortest fraction of 0, 3, 6 or 9 digits that loses
 * nothing.
 */
#include "brelmor/client/store/store_date.h"

#include <gtest/gtest.h>

namespace brelmor::client::store {
namespace {

TEST(StoreDate, FractionDigitsFollowTheSubSecondPart) {
  // 2026-10-04T12:00:00Z
  const int64_t base = 1791115200;
  const struct {
    uint32_t nanos;
    const char* text;
  } cases[] = {
      {0, "2026-10-04T12:00:00+00:00"},
      {250000000, "2026-10-04T12:00:00.250+00:00"},
      {1500000, "2026-10-04T12:00:00.001500+00:00"},
      {7, "2026-10-04T12:00:00.000000007+00:00"},
  };
  for (const auto& c : cases) {
    auto t = DateTime::from_unix(base, c.nanos);
    ASSERT_TRUE(t);
    EXPECT_EQ(store_date_text(*t), c.text);
  }
}

}  // namespace
}  // namespace brelmor::client::store
