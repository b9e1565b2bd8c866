#include "brelmor/client/runtime/select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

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
  std::size_t got = 9;
  Outcome out;
  spawn(ctx, run_lambda([&]() -> asio::awaitable<void> {
    Branch timer(sleep_for(std::chrono::duration_cast<milliseconds>(hours(1))));
    Branch change(rx.changed());
    got = co_await select(std::move(timer), wake_branch(wake), std::move(change));
  }), out);
  settle(ctx);
  EXPECT_FALSE(out.finished);
  wake.fire();
  // The hour-long timer is cancelled: the context runs dry at once.
  ctx.restart();
  ctx.run();
  ASSERT_TRUE(out.finished);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(got, 1u);
  EXPECT_FALSE(wake.pending());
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
      winners.insert(co_await select(wake_branch(a), wake_branch(b)));
    }
  }), out);
  ctx.run();
  ASSERT_TRUE(out.finished);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(winners, (std::set<std::size_t>{0, 1}));
}

// A loser that had already taken its wake-up when the winner finished gives
// it back: the next wait on it returns at once. The signals are fired in the
// same moment, either before the select starts (each branch then takes its
// wake-up as it starts, in a random order) or while it waits (the first
// fired wins; the order is rotated from round to round), and every case
// runs until each fired branch has won once.
TEST(Select, LosersGiveBackTheWakeUpsTheyTook) {
  enum class When { before, while_waiting };
  struct Case {
    const char* name;
    std::size_t branches;
    std::array<bool, 3> fired;
    When when;
  };
  const Case cases[] = {
      {"two, both fired before", 2, {true, true, false}, When::before},
      {"two, both fired while waiting", 2, {true, true, false}, When::while_waiting},
      {"three, all fired before", 3, {true, true, true}, When::before},
      {"three, all fired while waiting", 3, {true, true, true}, When::while_waiting},
      {"three, first and last fired before", 3, {true, false, true}, When::before},
      {"three, last two fired while waiting", 3, {false, true, true}, When::while_waiting},
  };
  for (const Case& c : cases) {
    const auto fired = static_cast<std::size_t>(std::count(c.fired.begin(), c.fired.begin() + c.branches, true));
    std::set<std::size_t> winners;
    for (std::size_t round = 0; round < 200 && winners.size() < fired; ++round) {
      asio::io_context ctx;
      std::array<WakeSignal, 3> sig;
      auto fire = [&] {
        for (std::size_t k = 0; k < c.branches; ++k) {
          const std::size_t i = (round + k) % c.branches;
          if (c.fired[i]) sig[i].fire();
        }
      };
      std::size_t won = 9;
      std::size_t woken_again = 0;
      Outcome out;
      spawn(ctx, run_lambda([&]() -> asio::awaitable<void> {
        if (c.branches == 2)
          won = co_await select(wake_branch(sig[0]), wake_branch(sig[1]));
        else
          won = co_await select(wake_branch(sig[0]), wake_branch(sig[1]), wake_branch(sig[2]));
        for (std::size_t i = 0; i < c.branches; ++i) {
          if (i == won || !c.fired[i]) continue;
          co_await sig[i].wait();
          ++woken_again;
        }
      }), out);
      if (c.when == When::while_waiting) {
        settle(ctx);
        ASSERT_FALSE(out.finished) << c.name;
      }
      fire();
      settle(ctx);
      ASSERT_TRUE(out.finished) << c.name << ": a wake-up taken by a loser was lost";
      ASSERT_FALSE(out.error) << c.name;
      ASSERT_LT(won, c.branches) << c.name;
      EXPECT_TRUE(c.fired[won]) << c.name;
      EXPECT_EQ(woken_again, fired - 1) << c.name;
      for (std::size_t i = 0; i < c.branches; ++i) EXPECT_FALSE(sig[i].pending()) << c.name << ", signal " << i;
      winners.insert(won);
    }
    EXPECT_EQ(winners.size(), fired) << c.name;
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
    co_await select(Branch(fail()), wake_branch(never));
  }), out);
  ctx.run();
  ASSERT_TRUE(out.finished);
  ASSERT_TRUE(out.error);
  EXPECT_THROW(std::rethrow_exception(out.error), std::runtime_error);
}

// Whatever ends the select, a loser gives its wake-up back: here the winner
// throws. The signal is fired before the select starts, so its branch takes
// the wake-up as it starts; the rounds go on until the throwing branch has
// won once (the order the two are started in is drawn at random).
TEST(Select, ALoserGivesBackItsWakeUpWhenTheWinnerThrows) {
  bool thrown = false;
  for (int round = 0; round < 200 && !thrown; ++round) {
    asio::io_context ctx;
    WakeSignal sig;
    sig.fire();
    Outcome out;
    spawn(ctx, run_lambda([&]() -> asio::awaitable<void> { co_await select(Branch(fail()), wake_branch(sig)); }), out);
    ctx.run();
    ASSERT_TRUE(out.finished);
    if (!out.error) {
      // The signal won: its wake-up is spent.
      EXPECT_FALSE(sig.pending());
      continue;
    }
    thrown = true;
    EXPECT_THROW(std::rethrow_exception(out.error), std::runtime_error);
    EXPECT_TRUE(sig.pending()) << "the wake-up taken by the losing branch was lost";
  }
  EXPECT_TRUE(thrown);
}

}  // namespace
}  // namespace brelmor::client::runtime
