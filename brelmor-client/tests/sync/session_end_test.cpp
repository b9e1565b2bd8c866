// The end of a sync session that is dropped (a settings change, the
// program's stop), on a single-threaded context that the test steps, so
// that the drop can come at every point of the link's reading in turn.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "brelmor/client/http/path.h"
#include "brelmor/client/sync/sync_session.h"
#include "brelmor/client/sync/ws_link.h"
#include "cop_fixture.h"
#include "fake_cop_server.h"
#include "link_fixture.h"

namespace brelmor::client::sync {
namespace {

namespace asio = boost::asio;
using fake_cop::FakeCopServer;

class SessionEnd : public testing::LinkFixture {
 protected:
  static bool heartbeat_in(const std::vector<fake_cop::LogEntry>& log) {
    for (const auto& e : log)
      if (e.kind == "ws_in" && e.type == "heartbeat") return true;
    return false;
  }
};

asio::awaitable<void> read_into(WsLink& link, std::optional<Expected<LinkFrame, Error>>& out) {
  out.emplace(co_await link.read());
}

asio::awaitable<void> session_of(AppState state, config::ClientConfig config) {
  co_await run_sync_session(std::move(state), std::move(config));
}

// A read of the WebSocket takes several steps (here a data frame, then a
// control frame already received behind it), and the drop may come between
// any two of them. Whichever step it comes at, the session ends at once,
// its link closed: none is left open behind a session that is gone,
// holding up the next one.
TEST_F(SessionEnd, ADroppedSessionEndsWhateverStepItsReadIsAt) {
  FakeCopServer server;
  const config::ClientConfig config = testing::cop_config_for(server);
  // A data frame the session ignores, and a pong, in one write.
  const std::string frames = std::string("\x82\x03" "abc", 5) + std::string("\x8a\x00", 2);
  for (int steps = 0; steps < 24; ++steps) {
    SCOPED_TRACE(steps);
    server.clear_log();
    asio::cancellation_signal drop;
    bool ended = false;
    asio::co_spawn(ctx_, session_of(clone_app_state(state_), config),
                   asio::bind_cancellation_slot(drop.slot(), [&](std::exception_ptr) { ended = true; }));
    // Online, with its first heartbeat's exchange done.
    ASSERT_TRUE(run_until(
        [&] { return state_.sync_status->get().link == LinkState::online && heartbeat_in(server.log()); }));
    run_a_little();

    server.push_raw(frames);
    ASSERT_TRUE(server.wait_for(
        [](const auto& log) {
          for (const auto& e : log)
            if (e.kind == "ws_out" && e.body.rfind("<brut", 0) == 0) return true;
          return false;
        },
        std::chrono::seconds(30)));
    ctx_.restart();
    for (int i = 0; i < steps; ++i) ctx_.poll_one();
    drop.emit(asio::cancellation_type::terminal);
    EXPECT_TRUE(run_until([&] { return ended; }));
    ASSERT_TRUE(ended);
  }
}

// What the session relies on when one side of it ends: closing the link
// ends the other side's read, even one that nothing can cancel (as a read
// that missed its cancellation), and any read begun after it.
TEST_F(SessionEnd, ClosingTheLinkEndsAReadUnderWayAndAnyLater) {
  FakeCopServer server;
  std::unique_ptr<WsLink> link;
  const std::string url = server.ws_url() + "?token=" + http::percent_encode(fake_cop::default_account().token);
  asio::co_spawn(ctx_, testing::open_into(url, link), asio::detached);
  ASSERT_TRUE(run_until([&] { return link != nullptr; }));

  // Reads with no cancellation slot: only the link's end can end them.
  std::optional<Expected<LinkFrame, Error>> first;
  asio::co_spawn(ctx_, [&]() -> asio::awaitable<void> {
    // The server's greeting, then a read that waits.
    co_await read_into(*link, first);
    first.reset();
    co_await read_into(*link, first);
  }, asio::detached);
  run_a_little();
  ASSERT_FALSE(first.has_value());

  link->close_now();
  ASSERT_TRUE(run_until([&] { return first.has_value(); }));
  EXPECT_FALSE(first->has_value());

  std::optional<Expected<LinkFrame, Error>> later;
  asio::co_spawn(ctx_, read_into(*link, later), asio::detached);
  ASSERT_TRUE(run_until([&] { return later.has_value(); }));
  EXPECT_FALSE(later->has_value());
}

}  // namespace
}  // namespace brelmor::client::sync
