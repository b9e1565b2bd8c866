#include "brelmor/client/runtime/select.h"

#include <gtest/gtest.h>

#include <set>

#include "brelmor/client/runtime/change_signal.h"
#include "brelmor/client/runtime/wake_signal.h"
#include "runtime/test_support.h"

namespace brelmor::client::runtime {
namespace {

using namespace testing;
using std::chrono::hours;
using std::chrono::milliseconds;

TEST(Select, FirstReadyBranchWinsAndTheOthersAreCancelled) {
  asio::io_context ctx;
  WakeSignal wake;
  auto change = ChangeSignal::create();
  auto rx = change->subscribe();
  SelectResult<3> got;
  Outcome out;
  spawn(ctx, run_lambda([&]() -> asio::awaitable<void> {
    got = co_await select(sleep_for(std::chrono::duration_cast<milliseconds>(hours(1))), wake.wait(), rx.changed());
  }), out);
  settle(ctx);
  EXPECT_FALSE(out.finished);
  wake.fire();
  // The hour-long timer is cancelled: the context runs dry at once.
  ctx.restart();
  ctx.run();
  ASSERT_TRUE(out.finished);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(got.first, 1u);
  EXPECT_EQ(got.done, (std::array<bool, 3>{false, true, false}));
  // The cancelled change wait left nothing behind: a later fire is still seen.
  change->fire();
  EXPECT_TRUE(rx.has_changed());
}

TEST(Select, WhenBothAreReadyEachSideWinsSometimes) {
  asio::io_context ctx;
  std::set<std::size_t> winners;
  Outcome out;
  spawn(ctx, run_lambda([&]() -> asio::awaitable<void> {
    for (int i = 0; i < 64 && winners.size() < 2; ++i) {
      WakeSignal a, b;
      a.fire();
      b.fire();
      auto r = co_await select(a.wait(), b.wait());
      winners.insert(r.first);
    }
  }), out);
  ctx.run();
  ASSERT_TRUE(out.finished);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(winners, (std::set<std::size_t>{0, 1}));
}

TEST(Select, LoserThatAlsoFinishedIsReported) {
  asio::io_context ctx;
  WakeSignal a, b;
  a.fire();
  b.fire();
  SelectResult<2> got;
  Outcome out;
  spawn(ctx, run_lambda([&]() -> asio::awaitable<void> { got = co_await select(a.wait(), b.wait()); }), out);
  ctx.run();
  ASSERT_TRUE(out.finished);
  // Both wake-ups were ready and both were taken; the result says so.
  EXPECT_FALSE(a.pending() && b.pending());
  for (std::size_t i = 0; i < 2; ++i) {
    const bool consumed = !(i == 0 ? a.pending() : b.pending());
    EXPECT_EQ(got.done[i], consumed) << i;
  }
}

asio::awaitable<void> fail() {
  throw std::runtime_error("boom");
  co_return;
}

TEST(Select, ExceptionOfTheWinnerIsRethrown) {
  asio::io_context ctx;
  WakeSignal never;
  Outcome out;
  spawn(ctx, run_lambda([&]() -> asio::awaitable<void> {
    co_await select(fail(), never.wait());
  }), out);
  ctx.run();
  ASSERT_TRUE(out.finished);
  ASSERT_TRUE(out.error);
  EXPECT_THROW(std::rethrow_exception(out.error), std::runtime_error);
}

}  // namespace
}  // namespace brelmor::client::runtime
