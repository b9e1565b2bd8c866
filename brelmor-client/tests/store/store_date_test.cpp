#include "brelmor/client/store/store_date.h"

#include <gtest/gtest.h>

namespace brelmor::client {
namespace {

TEST(StoreDate, FractionDigitsFollowTheSubSecondPart) {
  using namespace std::chrono;
  // 2026-10-04T12:00:00Z
  const sys_seconds base{seconds{1791115200}};
  const struct {
    nanoseconds offset;
    const char* text;
  } cases[] = {
      {0ns, "2026-10-04T12:00:00+00:00"},
      {250ms, "2026-10-04T12:00:00.250+00:00"},
      {1500us, "2026-10-04T12:00:00.001500+00:00"},
      {7ns, "2026-10-04T12:00:00.000000007+00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(store_date_text(system_clock::time_point(duration_cast<system_clock::duration>(base.time_since_epoch() + c.offset))),
              c.text);
}

}  // namespace
}  // namespace brelmor::client
