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

#include "brelmor/client/http/path.h"
#include "fake_cop_server.h"
#include "link_fixture.h"

namespace brelmor::client::sync {
namespace {

namespace asio = boost::asio;
using sync::Incoming;
using sync::LinkFrame;
using sync::WsLink;

class FrameQueue : public testing::LinkFixture {};

// The server sends its greeting, then 100 numbered frames and its close, all
// at once. The reader stops at 64 frames ahead; every frame then comes out
// in the order sent, and the close comes last, once, as the end of the link.
TEST_F(FrameQueue, KeepsTheOrderStopsAtTheBoundAndQueuesTheEndLast) {
  fake_cop::FakeCopServer server;
  std::unique_ptr<WsLink> link;
  const std::string url = server.ws_url() + "?token=" + http::percent_encode(fake_cop::default_account().token);
  asio::co_spawn(ctx_, testing::open_into(url, link), asio::detached);
  ASSERT_TRUE(run_until([&] { return link != nullptr; }));
  // The server takes pushes for the link once it has greeted it.
  ASSERT_TRUE(server.wait_for(
      [](const auto& log) {
        for (const auto& e : log)
          if (e.kind == "ws_out" && e.body.find("\"welcome\"") != std::string::npos) return true;
        return false;
      },
      std::chrono::seconds(30)));

  constexpr int sent = 100;
  for (int i = 0; i < sent; ++i) server.push("trame " + std::to_string(i));
  server.close_websockets();
  ASSERT_TRUE(server.wait_for(
      [](const auto& log) {
        int out = 0;
        for (const auto& e : log) out += e.kind == "ws_out" && e.body.rfind("trame ", 0) == 0;
        return out == sent;
      },
      std::chrono::seconds(30)));

  sync::FrameQueue frames;
  asio::cancellation_signal drop;
  bool reader_ended = false;
  asio::co_spawn(ctx_, frames.read_all(*link),
                 asio::bind_cancellation_slot(drop.slot(), [&](std::exception_ptr) { reader_ended = true; }));
  bool end_seen = false;
  asio::co_spawn(ctx_, frames.end_queued(), [&](std::exception_ptr e) { end_seen = !e; });

  ASSERT_TRUE(run_until([&] { return frames.size() == sync::kMaxFramesAhead; }));
  // Given time, the reader takes no more.
  run_a_little();
  EXPECT_EQ(frames.size(), sync::kMaxFramesAhead);
  EXPECT_FALSE(end_seen);
  EXPECT_FALSE(frames.queued_end());

  std::vector<std::string> texts;
  std::vector<Error> ends;
  while (ends.empty()) {
    ASSERT_TRUE(run_until([&] { return frames.size() > 0; })) << texts.size();
    ASSERT_LE(frames.size(), sync::kMaxFramesAhead);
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
  EXPECT_TRUE(run_until([&] { return end_seen; }));
  ASSERT_EQ(texts.size(), sent + 1u);
  EXPECT_NE(texts[0].find("\"welcome\""), std::string::npos) << texts[0];
  for (int i = 0; i < sent; ++i) EXPECT_EQ(texts[i + 1], "trame " + std::to_string(i));
  EXPECT_EQ(ends.front().full(), sync::kClosedByServerText);
  EXPECT_FALSE(frames.queued_end());

  // Nothing follows the end; the reader waits to be dropped.
  run_a_little();
  EXPECT_EQ(frames.size(), 0u);
  EXPECT_FALSE(reader_ended);
  drop.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(run_until([&] { return reader_ended; }));
}

}  // namespace
}  // namespace brelmor::client::sync
