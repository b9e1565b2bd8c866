/*
 * Exercises the bounded line channel with sender and receiver coroutines on an io_context that the
 * test's own thread runs. Since nothing moves between two runs of that context, a half-way state,
 * such as senders waiting for room, can be checked exactly. The helper coroutines report through
 * references to the test's locals, which must outlive them. The channel ends only when its last
 * sender is gone, so tests that wait for the end first reset the senders they hold.
 */
#include "brelmor/client/acquisition/line_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "brelmor/client/runtime/session.h"
#include "runtime/test_support.h"

namespace brelmor::client::acquisition {
namespace {

namespace asio = boost::asio;
using runtime::testing::Outcome;
using runtime::testing::settle;
using runtime::testing::spawn;

// Takes its sender by value: the coroutine keeps the channel open until it returns. `sent` counts
// accepted lines only, so a send still waiting for room is not in it, and the first refused send
// ends the loop.
asio::awaitable<void> send_all(LineSender tx, std::string prefix, int n, std::atomic<int>& sent) {
  for (int i = 0; i < n; ++i) {
    if (!co_await tx.send(prefix + std::to_string(i))) co_return;
    ++sent;
  }
}

// Returns only at the end of the channel, after the lines still queued. The receiver and the list
// are borrowed from the caller.
asio::awaitable<void> drain(LineReceiver& rx, std::vector<std::string>& out) {
  while (auto line = co_await rx.receive()) out.push_back(*line);
}

TEST(LineChannel, FullChannelMakesSendersWaitAndLosesNothing) {
  asio::io_context ctx;
  auto [tx, rx] = make_line_channel(4);
  std::atomic<int> sent_a{0}, sent_b{0};
  Outcome a, b;
  spawn(ctx, send_all(tx, "a", 10, sent_a), a);
  spawn(ctx, send_all(tx, "b", 10, sent_b), b);
  // Drops the test's own handle. The two coroutines hold copies, and with this one left the drain
  // below would never see the end.
  tx.reset();
  settle(ctx);
  // Four lines fit; both senders now wait for room.
  EXPECT_EQ(sent_a + sent_b, 4);
  EXPECT_FALSE(a.finished);
  EXPECT_FALSE(b.finished);

  std::vector<std::string> got;
  Outcome d;
  spawn(ctx, drain(rx, got), d);
  // A context that has run out of work is stopped, and run() would return at once without the
  // restart.
  ctx.restart();
  ctx.run();
  EXPECT_TRUE(d.finished && !d.error);
  ASSERT_EQ(got.size(), 20u);
  // Each sender's lines keep their order.
  std::vector<std::string> from_a, from_b;
  // How the two senders interleave is left open; only the order within each prefix is checked.
  for (auto& l : got) (l[0] == 'a' ? from_a : from_b).push_back(l);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(from_a[i], "a" + std::to_string(i));
    EXPECT_EQ(from_b[i], "b" + std::to_string(i));
  }
}

// The lines are taken by value, so they stay in the coroutine's frame while send_many is suspended
// waiting for room.
asio::awaitable<void> send_burst(LineSender tx, std::vector<std::string> lines, bool& ok) {
  ok = co_await tx.send_many(lines);
}

// Takes bursts until the end; `takes` gets how many lines were held after each.
asio::awaitable<void> take_bursts(LineReceiver& rx, std::deque<std::string>& taken, std::vector<size_t>& takes) {
  for (;;) {
    // New lines are appended to those already taken, so the sizes noted below are running totals:
    // with ten lines and room for four they start at 4 and end at 10.
    const bool more = co_await rx.receive_all(taken);
    if (!more) co_return;
    takes.push_back(taken.size());
  }
}

TEST(LineChannel, ABurstFillsTheRoomThereIsWaitsForMoreAndKeepsItsOrder) {
  asio::io_context ctx;
  auto [tx, rx] = make_line_channel(4);
  std::vector<std::string> burst;
  for (int i = 0; i < 10; ++i) burst.push_back("n" + std::to_string(i));
  bool ok = false;
  Outcome s;
  spawn(ctx, send_burst(tx, burst, ok), s);
  tx.reset();
  settle(ctx);
  EXPECT_FALSE(s.finished);  // four queued, six waiting for room

  // The receiver takes the queued lines in one go, then the rest as they come.
  std::deque<std::string> taken;
  std::vector<size_t> takes;
  Outcome d;
  spawn(ctx, take_bursts(rx, taken, takes), d);
  ctx.restart();
  ctx.run();
  EXPECT_TRUE(s.finished && !s.error && ok);
  EXPECT_TRUE(d.finished && !d.error);
  EXPECT_EQ(std::vector<std::string>(taken.begin(), taken.end()), burst);
  ASSERT_FALSE(takes.empty());
  // Only the first take is fixed, because the queue was full before the receiver started. How the
  // other six lines are grouped depends on how the two coroutines take turns.
  EXPECT_EQ(takes.front(), 4u);
}

TEST(LineChannel, ABurstToAGoneReceiverFails) {
  asio::io_context ctx;
  // Kept as one object so that the receiver can be moved out and destroyed while the sender lives
  // on.
  auto channel = make_line_channel(4);
  { LineReceiver gone = std::move(channel.receiver); }
  // Starts as true, so the false expected at the end must have been written by the send.
  bool ok = true;
  Outcome s;
  spawn(ctx, send_burst(channel.sender, {"a", "b"}, ok), s);
  settle(ctx);
  EXPECT_TRUE(s.finished && !s.error);
  EXPECT_FALSE(ok);
}

TEST(LineChannel, ReceiverSeesTheEndOnlyAfterTheLastSenderAndTheLastLine) {
  asio::io_context ctx;
  auto [tx, rx] = make_line_channel(8);
  LineSender second = tx;
  std::vector<std::string> got;
  Outcome d;
  spawn(ctx, drain(rx, got), d);
  std::atomic<int> sent{0};
  Outcome s;
  // The drain is already waiting on an empty channel here, so these lines also show that a send
  // wakes a waiting receiver.
  spawn(ctx, send_all(tx, "x", 3, sent), s);
  tx.reset();
  settle(ctx);
  EXPECT_EQ(got.size(), 3u);
  EXPECT_FALSE(d.finished);  // `second` still holds the channel open
  second.reset();
  settle(ctx);
  EXPECT_TRUE(d.finished);
}

TEST(LineChannel, SendFailsOnceTheReceiverIsGoneEvenWhileWaiting) {
  asio::io_context ctx;
  auto channel = make_line_channel(1);
  std::atomic<int> sent{0};
  Outcome s;
  spawn(ctx, send_all(channel.sender, "x", 5, sent), s);
  settle(ctx);
  // The single place holds x0, and x1 is suspended in send(). Once the receiver is destroyed that
  // send yields false, and send_all returns without counting it.
  EXPECT_EQ(sent, 1);
  EXPECT_FALSE(s.finished);
  EXPECT_FALSE(channel.sender.is_closed());
  { LineReceiver gone = std::move(channel.receiver); }
  settle(ctx);
  EXPECT_TRUE(s.finished);
  EXPECT_EQ(sent, 1);
  EXPECT_TRUE(channel.sender.is_closed());
}

TEST(LineChannel, ReceiveAllTakesTheWholeBurstInOrder) {
  asio::io_context ctx;
  auto [tx, rx] = make_line_channel(16);
  std::atomic<int> sent{0};
  Outcome s;
  spawn(ctx, send_all(tx, "l", 5, sent), s);
  // Five lines fit in sixteen places, so the sender is done before the receiver starts and one
  // call can take them together.
  settle(ctx);
  std::deque<std::string> batch;
  bool more = false;
  Outcome r;
  // The lambda takes its objects as parameters rather than captures: the temporary closure is gone
  // before the coroutine runs, while parameters are kept in the coroutine's frame.
  spawn(ctx, [](LineReceiver& rx, std::deque<std::string>& b, bool& m) -> asio::awaitable<void> {
    m = co_await rx.receive_all(b);
  }(rx, batch, more), r);
  settle(ctx);
  ASSERT_TRUE(r.finished);
  // The test still holds `tx`, so the channel is open and the call must not report the end.
  EXPECT_TRUE(more);
  EXPECT_EQ(batch, (std::deque<std::string>{"l0", "l1", "l2", "l3", "l4"}));
}

TEST(LineChannel, CancelledSendLeavesTheQueueUsable) {
  asio::io_context ctx;
  auto channel = make_line_channel(1);
  std::atomic<int> sent{0};
  auto session = runtime::spawn_session(ctx.get_executor(), [tx = channel.sender, &sent]() {
    return send_all(tx, "x", 3, sent);
  });
  settle(ctx);
  EXPECT_EQ(sent, 1);
  // At this point x0 is queued and x1 is waiting for room, so the cancel hits a suspended send.
  session->cancel();
  settle(ctx);
  EXPECT_TRUE(session->is_finished());
  EXPECT_TRUE(runtime::testing::aborted(session->error()));
  // This is the test's handle only. The drain can end only if the finished session has also let go
  // of the sender it captured.
  channel.sender.reset();
  std::vector<std::string> got;
  Outcome d;
  spawn(ctx, drain(channel.receiver, got), d);
  settle(ctx);
  EXPECT_TRUE(d.finished);
  // The cancelled x1 must leave no trace, neither as a line nor as a waiter that blocks the end of
  // the channel.
  EXPECT_EQ(got, std::vector<std::string>{"x0"});
}

}  // namespace
}  // namespace brelmor::client::acquisition
