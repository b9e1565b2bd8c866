/*
 * Exercises a versioned signal through its receivers: each receiver remembers the version it last
 * saw, and its wait ends once the signal has moved past that version. The tests spawn the waits on
 * a single-threaded context and step it with settle(), which runs what is ready and returns, so a
 * wait that is still blocked shows as an unfinished Outcome instead of a hang. A waiting task
 * therefore reacts to a fire only at the next settle().
 */
#include "brelmor/client/runtime/change_signal.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include "runtime/test_support.h"

namespace brelmor::client::runtime {
namespace {

using namespace testing;

TEST(ChangeSignal, ChangeFiredBeforeTheFirstWaitIsSeen) {
  asio::io_context ctx;
  auto sig = ChangeSignal::create();
  auto rx = sig->subscribe();
  sig->fire();  // after subscribing, before the task first runs
  Outcome out;
  spawn(ctx, rx.changed(), out);
  settle(ctx);
  EXPECT_TRUE(out.finished);
  EXPECT_EQ(rx.seen(), 1u);
}

TEST(ChangeSignal, ChangesBeforeSubscribingAreAlreadySeen) {
  asio::io_context ctx;
  auto sig = ChangeSignal::create();
  sig->fire();
  sig->fire();
  // The receiver starts at version 2, so only the third fire ends its wait.
  auto rx = sig->subscribe();
  EXPECT_FALSE(rx.has_changed());
  Outcome out;
  spawn(ctx, rx.changed(), out);
  settle(ctx);
  EXPECT_FALSE(out.finished);
  sig->fire();
  settle(ctx);
  EXPECT_TRUE(out.finished);
  EXPECT_EQ(sig->version(), 3u);
}

TEST(ChangeSignal, SeveralFiresBeforeAWaitCountAsOneChange) {
  asio::io_context ctx;
  auto sig = ChangeSignal::create();
  auto rx = sig->subscribe();
  sig->fire();
  sig->fire();
  sig->fire();
  int changes = 0;
  Outcome out;
  // The first wait moves the receiver from version 0 straight to 3, leaving nothing newer for the
  // second, which blocks until the fourth fire.
  spawn(ctx, run_lambda([&]() -> asio::awaitable<void> {
    co_await rx.changed();
    ++changes;
    co_await rx.changed();
    ++changes;
  }), out);
  settle(ctx);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(rx.seen(), 3u);
  sig->fire();
  settle(ctx);
  EXPECT_EQ(changes, 2);
}

TEST(ChangeSignal, FireWakesEveryReceiver) {
  asio::io_context ctx;
  auto sig = ChangeSignal::create();
  auto r1 = sig->subscribe();
  auto r2 = sig->subscribe();
  Outcome a, b;
  spawn(ctx, r1.changed(), a);
  spawn(ctx, r2.changed(), b);
  settle(ctx);
  EXPECT_FALSE(a.finished || b.finished);
  sig->fire();
  settle(ctx);
  EXPECT_TRUE(a.finished && b.finished);
}

TEST(ChangeSignal, CancelledWaitMarksNothingSeen) {
  asio::io_context ctx;
  auto sig = ChangeSignal::create();
  auto rx = sig->subscribe();
  asio::cancellation_signal cancel;
  bool aborted_wait = false;
  asio::co_spawn(ctx, rx.changed(), asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e) {
    aborted_wait = aborted(e);
  }));
  settle(ctx);
  cancel.emit(asio::cancellation_type::terminal);
  settle(ctx);
  EXPECT_TRUE(aborted_wait);
  // Had the aborted wait advanced this number, a change could be skipped; at 0, the next fire
  // (version 1) still counts as new.
  EXPECT_EQ(rx.seen(), 0u);
  sig->fire();
  EXPECT_TRUE(rx.has_changed());
}

TEST(ChangeSignal, ReceiverKeepsTheSignalAlive) {
  asio::io_context ctx;
  auto sig = ChangeSignal::create();
  auto rx = sig->subscribe();
  std::weak_ptr<ChangeSignal> weak = sig;
  sig->fire();
  // From here the receiver's own share is all that keeps the signal alive.
  sig.reset();
  EXPECT_FALSE(weak.expired());
  EXPECT_TRUE(rx.has_changed());
}

}  // namespace
}  // namespace brelmor::client::runtime
