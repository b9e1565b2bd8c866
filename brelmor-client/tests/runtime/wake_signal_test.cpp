/*
 * Exercises a signal that remembers at most one wake-up: a fire resumes one waiter, or is stored
 * until the next wait takes it, and further fires merge with the stored one. As the context runs
 * only inside settle() or run(), each test decides whether a fire comes before or after the wait
 * has begun.
 */
#include "brelmor/client/runtime/wake_signal.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include "runtime/test_support.h"

namespace brelmor::client::runtime {
namespace {

using namespace testing;

TEST(WakeSignal, TwoFiresBeforeAWaitGiveOneWakeUp) {
  asio::io_context ctx;
  WakeSignal sig;
  sig.fire();
  sig.fire();
  EXPECT_TRUE(sig.pending());

  int wakes = 0;
  Outcome out;
  // The first wait takes the merged wake-up and the second blocks, so the count stops at 1 until
  // the third fire.
  spawn(ctx, run_lambda([&]() -> asio::awaitable<void> {
    co_await sig.wait();
    ++wakes;
    co_await sig.wait();
    ++wakes;
  }), out);
  settle(ctx);
  EXPECT_EQ(wakes, 1);
  EXPECT_FALSE(out.finished);
  EXPECT_FALSE(sig.pending());

  sig.fire();
  settle(ctx);
  EXPECT_EQ(wakes, 2);
  EXPECT_TRUE(out.finished);
}

TEST(WakeSignal, FireWithoutWaiterIsRememberedForTheNextWait) {
  asio::io_context ctx;
  WakeSignal sig;
  sig.fire();
  Outcome out;
  spawn(ctx, sig.wait(), out);
  settle(ctx);
  EXPECT_TRUE(out.finished);
  EXPECT_FALSE(out.error);
}

TEST(WakeSignal, FireWakesOneOfSeveralWaitersInOrder) {
  asio::io_context ctx;
  WakeSignal sig;
  std::vector<int> woken;
  Outcome a, b;
  spawn(ctx, run_lambda([&]() -> asio::awaitable<void> { co_await sig.wait(); woken.push_back(1); }), a);
  spawn(ctx, run_lambda([&]() -> asio::awaitable<void> { co_await sig.wait(); woken.push_back(2); }), b);
  // Both tasks must be waiting, in the order they were spawned, before the first fire; otherwise
  // the order of waking would prove nothing.
  settle(ctx);
  sig.fire();
  settle(ctx);
  EXPECT_EQ(woken, std::vector<int>{1});
  sig.fire();
  settle(ctx);
  EXPECT_EQ(woken, (std::vector<int>{1, 2}));
  EXPECT_FALSE(sig.pending());
}

TEST(WakeSignal, CancelledWaitConsumesNothing) {
  asio::io_context ctx;
  WakeSignal sig;
  asio::cancellation_signal cancel;
  bool ended = false;
  asio::co_spawn(ctx, sig.wait(), asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e) {
    // Shows that this handler ran at all; without it, the check below could be skipped unnoticed.
    ended = true;
    EXPECT_TRUE(aborted(e));
  }));
  settle(ctx);
  cancel.emit(asio::cancellation_type::terminal);
  settle(ctx);
  EXPECT_TRUE(ended);

  // The fire after the cancellation is kept for the next wait.
  sig.fire();
  EXPECT_TRUE(sig.pending());
  Outcome next;
  spawn(ctx, sig.wait(), next);
  settle(ctx);
  EXPECT_TRUE(next.finished);
}

TEST(WakeSignal, FireFromAnotherThreadWakesTheWaiter) {
  asio::io_context ctx;
  WakeSignal sig;
  Outcome out;
  spawn(ctx, sig.wait(), out);
  settle(ctx);
  std::thread t([&] { sig.fire(); });
  // The fire is complete before the context runs again, and only this thread runs the context, so
  // the flag in Outcome needs no lock.
  t.join();
  // The waiter keeps the context busy until it is resumed, so run() returns
  // only after the wake-up.
  ctx.restart();
  ctx.run();
  EXPECT_TRUE(out.finished);
}

}  // namespace
}  // namespace brelmor::client::runtime
