/*
 * Checks the small rules behind the status answers: the text for a link code, whole seconds
 * elapsed between two instants, whether that age is still fresh, and the health body. The
 * freshness cases chain two functions, feeding the result of whole_seconds_between into is_recent,
 * so a rounding change in the first shows up as a wrong verdict in the second.
 */
#include "brelmor/client/handlers/status_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace brelmor::client::handlers {
namespace {

TEST(StatusRules, LinkTexts) {
  // Codes outside 0 to 3, negative ones included, read as "disabled" rather than failing.
  const std::vector<std::pair<std::int64_t, std::string_view>> cases = {
      {0, "disabled"}, {1, "connecting"}, {2, "online"}, {3, "offline"}, {4, "disabled"}, {-1, "disabled"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(link_text(code), text) << code;
}

TEST(StatusRules, SensorFreshness) {
  constexpr std::int64_t now = 1'797'000'000;
  struct Case {
    const char* what;
    std::int64_t then_s;
    std::uint32_t then_ns;
    std::uint32_t now_ns;
    std::int64_t fresh;
    std::int64_t elapsed;
    bool recent;
  };
  // Elapsed time is cut toward zero, not rounded down: 9.9 s gives 9, half a second ahead gives 0,
  // and 3599.6 s ahead gives -3599. The limit itself is already stale, so 10 fails for GPS while 9
  // passes. A time in the future gives zero or a negative age, which counts as recent.
  const std::vector<Case> cases = {
      {"gps 9.9 s old", now - 10, 100'000'000, 0, kGpsFixFreshSeconds, 9, true},
      {"gps exactly 10 s old", now - 10, 0, 0, kGpsFixFreshSeconds, 10, false},
      {"gps 10.5 s old", now - 11, 500'000'000, 0, kGpsFixFreshSeconds, 10, false},
      {"ais 119 s old", now - 119, 0, 0, kAisActiveFreshSeconds, 119, true},
      {"ais 119.999 s old", now - 120, 1'000'000, 0, kAisActiveFreshSeconds, 119, true},
      {"ais exactly 120 s old", now - 120, 0, 0, kAisActiveFreshSeconds, 120, false},
      {"half a second ahead", now, 500'000'000, 0, kGpsFixFreshSeconds, 0, true},
      {"an hour ahead", now + 3600, 0, 0, kAisActiveFreshSeconds, -3600, true},
      {"an hour ahead and a bit", now + 3600, 0, 400'000'000, kAisActiveFreshSeconds, -3599, true},
  };
  for (const auto& c : cases) {
    const auto elapsed = whole_seconds_between(c.then_s, c.then_ns, now, c.now_ns);
    EXPECT_EQ(elapsed, c.elapsed) << c.what;
    EXPECT_EQ(is_recent(elapsed, c.fresh), c.recent) << c.what;
  }
  // Without any reading there is no age, and that is never recent, whichever limit applies.
  EXPECT_FALSE(is_recent(std::nullopt, kGpsFixFreshSeconds));
  EXPECT_FALSE(is_recent(std::nullopt, kAisActiveFreshSeconds));
}

TEST(StatusRules, HealthBodyHasItsFourMembersInOrder) {
  EXPECT_EQ(health_body("2026-12-15T09:47:41+00:00"),
            R"({"service":"brelmor-client","status":"ok","timestamp":"2026-12-15T09:47:41+00:00","version":"1.7.2"})");
}

}  // namespace
}  // namespace brelmor::client::handlers
