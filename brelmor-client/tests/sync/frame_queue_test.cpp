// The frame queue over a real link to the test COP server, on one thread
// that the test runs.
#include "brelmor/client/sync/frame_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "brelmor/client/http/tls_roots.h"
#include "fake_cop_server.h"

namespace brelmor::client::sync {
namespace {

namespace asio = boost::asio;

class Stepper {
 public:
  // Runs the context until `done` holds, for at most ten seconds.
  template <class P>
  bool run_until(P done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ctx.restart();
      ctx.run_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  asio::io_context ctx;
};

asio::awaitable<void> open_into(std::string url, std::unique_ptr<WsLink>& link) {
  const TlsRoots roots;
  auto opened = co_await open_ws_link(std::move(url), roots);
  if (opened) link = std::move(*opened);
}

// The server sends its greeting, then 100 numbered frames and its close, all
// at once. The reader stops at 64 frames ahead; every frame then comes out
// in the order sent, and the close comes last, once, as the end of the link.
TEST(FrameQueue, KeepsTheOrderStopsAtTheBoundAndQueuesTheEndLast) {
  fake_cop::FakeCopServer server;
  Stepper step;
  std::unique_ptr<WsLink> link;
  asio::co_spawn(step.ctx, open_into(server.ws_url() + "?token=" + percent_encode(fake_cop::default_account().token), link),
                 asio::detached);
  ASSERT_TRUE(step.run_until([&] { return link != nullptr; }));
  // The server takes pushes for the link once it has greeted it.
  ASSERT_TRUE(server.wait_for(
      [](const auto& log) {
        for (const auto& e : log)
          if (e.kind == "ws_out" && e.body.find("\"welcome\"") != std::string::npos) return true;
        return false;
      },
      std::chrono::seconds(5)));

  constexpr int sent = 100;
  for (int i = 0; i < sent; ++i) server.push("trame " + std::to_string(i));
  server.close_websockets();
  ASSERT_TRUE(server.wait_for(
      [](const auto& log) {
        int out = 0;
        for (const auto& e : log) out += e.kind == "ws_out" && e.body.rfind("trame ", 0) == 0;
        return out == sent;
      },
      std::chrono::seconds(5)));

  FrameQueue frames;
  asio::cancellation_signal drop;
  bool reader_ended = false;
  asio::co_spawn(step.ctx, frames.read_all(*link),
                 asio::bind_cancellation_slot(drop.slot(), [&](std::exception_ptr) { reader_ended = true; }));
  bool end_seen = false;
  asio::co_spawn(step.ctx, frames.end_queued(), [&](std::exception_ptr e) { end_seen = !e; });

  ASSERT_TRUE(step.run_until([&] { return frames.size() == max_frames_ahead; }));
  // Given time, the reader takes no more.
  step.ctx.restart();
  step.ctx.run_for(std::chrono::milliseconds(50));
  EXPECT_EQ(frames.size(), max_frames_ahead);
  EXPECT_FALSE(end_seen);
  EXPECT_FALSE(frames.queued_end());

  std::vector<std::string> texts;
  std::vector<Error> ends;
  while (ends.empty()) {
    ASSERT_TRUE(step.run_until([&] { return frames.size() > 0; })) << texts.size();
    ASSERT_LE(frames.size(), max_frames_ahead);
    const bool end_waiting = frames.queued_end().has_value();
    Incoming in = frames.pop();
    if (in.end) {
      EXPECT_TRUE(end_waiting);
      ends.push_back(*in.end);
    } else {
      ASSERT_EQ(in.frame->kind, LinkFrame::text);
      texts.push_back(in.frame->data);
    }
  }
  EXPECT_TRUE(step.run_until([&] { return end_seen; }));
  ASSERT_EQ(texts.size(), sent + 1u);
  EXPECT_NE(texts[0].find("\"welcome\""), std::string::npos) << texts[0];
  for (int i = 0; i < sent; ++i) EXPECT_EQ(texts[i + 1], "trame " + std::to_string(i));
  EXPECT_EQ(ends.front().full(), closed_by_server_text);
  EXPECT_FALSE(frames.queued_end());

  // Nothing follows the end; the reader waits to be dropped.
  step.ctx.restart();
  step.ctx.run_for(std::chrono::milliseconds(50));
  EXPECT_EQ(frames.size(), 0u);
  EXPECT_FALSE(reader_ended);
  drop.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(step.run_until([&] { return reader_ended; }));
}

}  // namespace
}  // namespace brelmor::client::sync
