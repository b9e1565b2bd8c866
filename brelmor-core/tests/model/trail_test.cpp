/*
 * Checks how a trail grows and is put in time order. Each push moves the track's former position
 * to the end of the trail, makes the new one current and stamps updated_at. The tracks used here
 * have trail points one second apart from at(0) and a current position later than all of them.
 */
#include "brelmor/core/model/trail.h"

#include <gtest/gtest.h>

#include "model/model_fixtures.h"

namespace brelmor::model {
namespace {

using testing::at;
using testing::pos;

Track with_trail(size_t points) {
  Track t = testing::track("TRK-A");
  for (size_t i = 0; i < points; ++i) t.trail.push_back(pos(48, -4, at(static_cast<int64_t>(i))));
  t.position = pos(49, -5, at(10000));
  return t;
}

// A push removes at most one point, and only from a trail of 120 or more: 119 grows to 120, while
// 150 stays 150 and is not cut down to the limit.
TEST(PushTrailPoint, KeepsFormerPositionAndDropsOneOldestWhenFull) {
  struct Case {
    size_t before, after;
  } cases[] = {{0, 1}, {1, 2}, {119, 120}, {120, 120}, {150, 150}};
  for (const auto& c : cases) {
    Track t = with_trail(c.before);
    Position former = t.position;
    // Read before the push, since this point must become the front once the oldest is dropped.
    DateTime second_oldest = c.before > 1 ? t.trail[1].timestamp : DateTime{};
    Position next = pos(50, -6, at(20000));
    push_trail_point(t, next, at(30000));
    ASSERT_EQ(t.trail.size(), c.after) << "trail of " << c.before;
    EXPECT_EQ(t.trail.back(), former);
    EXPECT_EQ(t.position, next);
    EXPECT_EQ(t.updated_at, at(30000));
    if (c.before >= MAX_TRAIL_POINTS) {
      EXPECT_EQ(t.trail.front().timestamp, second_oldest);
    } else if (c.before > 0) {
      EXPECT_EQ(t.trail.front().timestamp, at(0));
    }
  }
}

TEST(PushTrailPoint, SamePositionTwiceAddsTwoPoints) {
  Track t = with_trail(0);
  Position p = t.position;
  push_trail_point(t, p, at(1));
  push_trail_point(t, p, at(2));
  EXPECT_EQ(t.trail.size(), 2u);
  EXPECT_EQ(t.trail[0], p);
  EXPECT_EQ(t.trail[1], p);
}

TEST(PushTrailPoint, StampsCurrentTimeWithoutGivenTime) {
  Track t = with_trail(3);
  DateTime before = DateTime::now();
  push_trail_point(t, pos(1, 2, at()));
  EXPECT_GE(t.updated_at, before);
}

// Latitudes 1 and 3 share a time and must keep their input order.
TEST(SortTrailByTime, IsStableForEqualTimes) {
  std::vector<Position> trail = {pos(1, 0, at(5)), pos(2, 0, at(1)), pos(3, 0, at(5)), pos(4, 0, at(1, 1))};
  sort_trail_by_time(trail);
  ASSERT_EQ(trail.size(), 4u);
  EXPECT_EQ(trail[0].latitude, 2);
  EXPECT_EQ(trail[1].latitude, 4);
  EXPECT_EQ(trail[2].latitude, 1);
  EXPECT_EQ(trail[3].latitude, 3);
}

}  // namespace
}  // namespace brelmor::model
