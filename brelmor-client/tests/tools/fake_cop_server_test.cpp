// The test COP server's own controls, over real loopback sockets: requests
// held until the test releases them, and WebSocket connections that end
// while frames are still being written to them.
#include "fake_cop_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>

#include "brelmor/client/http/path.h"
#include "brelmor/client/sync/ws_link.h"
#include "http/raw_client.h"

namespace brelmor::fake_cop {
namespace {

using client::testing::RawClient;
using client::testing::Reply;
using namespace std::chrono_literals;
namespace websocket = boost::beast::websocket;

constexpr auto kWait = 10s;

class FakeCopHold : public ::testing::Test {
 protected:
  // A request on a connection of its own; its answer is read later.
  std::unique_ptr<RawClient> send(const std::string& method, const std::string& target, const std::string& body = {}) {
    auto c = std::make_unique<RawClient>(server_.port());
    c->send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
            default_account().token + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return c;
  }
  Reply login() {
    const auto& a = default_account();
    return send("POST", "/api/v1/auth/login",
                R"({"username":")" + a.username + R"(","password":")" + a.password + R"("})")
        ->read();
  }
  bool logged(const std::string& kind, const std::string& target) {
    return server_.wait_for(
        [&](const std::vector<LogEntry>& log) {
          for (const auto& e : log)
            if (e.kind == kind && e.target == target) return true;
          return false;
        },
        kWait);
  }

  FakeCopServer server_;
};

// A WebSocket client of the server that reads only its welcome.
struct WsClient {
  explicit WsClient(unsigned short port, int receive_buffer = 0) : ws(io) {
    auto& s = ws.next_layer();
    s.open(boost::asio::ip::tcp::v4());
    // A small window, so that the server's writes stay pending.
    if (receive_buffer) s.set_option(boost::asio::socket_base::receive_buffer_size(receive_buffer));
    s.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws.handshake("127.0.0.1:" + std::to_string(port), "/ws?token=" + client::http::percent_encode(default_account().token));
    boost::beast::flat_buffer welcome;
    ws.read(welcome);
  }
  boost::asio::io_context io;
  websocket::stream<boost::asio::ip::tcp::socket> ws;
};

TEST_F(FakeCopHold, AHeldRequestIsAnsweredOnceReleased) {
  struct Case {
    const char* what;
    std::string body;  // the script's own answer, or the route's when empty
    unsigned status;
    std::string expected;
  };
  for (const Case& c : {Case{"the route's answer", "", 200, "[]"},
                        Case{"the script's answer", R"({"error":"Tard"})", 503, R"({"error":"Tard"})"}}) {
    SCOPED_TRACE(c.what);
    server_.script({.path = "/api/v1/chat/channels", .action = Action::hold, .status = c.status, .body = c.body,
                    .hold = "canaux"});
    auto waiting = send("GET", "/api/v1/chat/channels");
    ASSERT_TRUE(server_.wait_held("canaux", 1, kWait));
    EXPECT_EQ(server_.held("canaux"), 1u);
    EXPECT_EQ(server_.held(), 1u);
    server_.release("canaux");
    EXPECT_EQ(server_.held(), 0u);
    Reply r = waiting->read();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.expected);
  }
}

TEST_F(FakeCopHold, TwentyHeldWhileLoginAndTheWebSocketAreServed) {
  server_.script({.path = "/api/v1/chat/channels", .nth = 0, .action = Action::hold, .hold = "foule"});
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (int i = 0; i < 20; ++i) waiting.push_back(send("GET", "/api/v1/chat/channels"));
  ASSERT_TRUE(server_.wait_held("foule", 20, kWait)) << server_.held("foule");

  EXPECT_EQ(login().status, 200u);
  WsClient ws(server_.port());
  EXPECT_EQ(server_.open_websockets(), 1u);
  EXPECT_EQ(server_.held("foule"), 20u);

  server_.release("foule");
  for (auto& c : waiting) {
    Reply r = c->read();
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "[]");
  }
}

TEST_F(FakeCopHold, AReleaseByNameLeavesOtherNamesHeld) {
  server_.script({.path = "/api/v1/profiles/a", .action = Action::hold, .status = 200, .body = "\"a\"", .hold = "a"});
  server_.script({.path = "/api/v1/profiles/b", .action = Action::hold, .status = 200, .body = "\"b\"", .hold = "b"});
  auto a = send("GET", "/api/v1/profiles/a");
  auto b = send("GET", "/api/v1/profiles/b");
  ASSERT_TRUE(server_.wait_held("a", 1, kWait));
  ASSERT_TRUE(server_.wait_held("b", 1, kWait));
  EXPECT_EQ(server_.held(), 2u);

  server_.release("a");
  EXPECT_EQ(a->read().body, "\"a\"");
  EXPECT_EQ(server_.held("a"), 0u);
  EXPECT_EQ(server_.held("b"), 1u);

  server_.release();  // every name
  EXPECT_EQ(b->read().body, "\"b\"");
  EXPECT_EQ(server_.held(), 0u);
}

TEST_F(FakeCopHold, AClientThatClosesLeavesAnAbandonedEntry) {
  struct Case {
    const char* what;
    std::string more;  // sent after the request, before the close
  };
  int n = 0;
  for (const Case& c : {Case{"closed at once", ""}, Case{"closed after more bytes", "GET /api/v1/su"}}) {
    SCOPED_TRACE(c.what);
    const std::string target = "/api/v1/missions/preview?essai=" + std::to_string(n++);
    server_.script({.path = "/api/v1/missions/preview", .action = Action::hold});
    auto gone = send("POST", target, "{}");
    ASSERT_TRUE(server_.wait_held("hold", 1, kWait));
    if (!c.more.empty()) gone->send(c.more);
    gone.reset();
    ASSERT_TRUE(logged("abandoned", target));
    EXPECT_EQ(server_.held(), 0u);
    for (const auto& e : server_.log()) {
      if (e.kind == "abandoned" && e.target == target) {
        EXPECT_EQ(e.method, "POST");
      }
    }
  }
  // A release afterwards finds nothing to answer.
  server_.release();
  EXPECT_EQ(login().status, 200u);
}

TEST_F(FakeCopHold, DownDropsHeldRequestsUnanswered) {
  server_.script({.path = "/api/v1/chat/channels", .nth = 0, .action = Action::hold});
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (int i = 0; i < 3; ++i) waiting.push_back(send("GET", "/api/v1/chat/channels"));
  ASSERT_TRUE(server_.wait_held("hold", 3, kWait));
  server_.down();
  EXPECT_EQ(server_.held(), 0u);
  for (auto& c : waiting) EXPECT_TRUE(c->closed_by_server());
  server_.clear_scripts();
  server_.up();
  EXPECT_EQ(login().status, 200u);
}

// While down, the server's port stays bound: a connection is refused, and
// the system hands the port to no other listener (one asking for any free
// port), which a client would otherwise reach in the server's place.
TEST(FakeCopServerDown, ThePortIsRefusedAndKeptUntilUp) {
  namespace asio = boost::asio;
  FakeCopServer server;
  server.down();
  asio::io_context io;
  const asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), server.port());
  boost::system::error_code ec;
  asio::ip::tcp::socket probe(io);
  probe.connect(ep, ec);
  EXPECT_EQ(ec, asio::error::connection_refused);
  asio::ip::tcp::socket other(io);
  other.open(ep.protocol());
  other.bind(ep, ec);
  EXPECT_EQ(ec, asio::error::address_in_use);
  other.close();
  server.up();
  RawClient again(server.port());
  again.send("GET /api/v1/chat/channels HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(again.read().status, 401u);
}

TEST(FakeCopServerEnd, HeldRequestsAreDroppedWithTheServer) {
  std::vector<std::unique_ptr<RawClient>> waiting;
  {
    FakeCopServer server;
    server.script({.path = "/api/v1/chat/channels", .nth = 0, .action = Action::hold});
    for (int i = 0; i < 3; ++i) {
      waiting.push_back(std::make_unique<RawClient>(server.port()));
      waiting.back()->send("GET /api/v1/chat/channels HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    ASSERT_TRUE(server.wait_held("hold", 3, kWait));
  }
  for (auto& c : waiting) EXPECT_TRUE(c->closed_by_server());
}

// Connections that end while the server is still writing big frames to a
// client that does not read: closed by the client after a close frame was
// queued, or dropped by down(). The writes under way must not outlive what
// they write with (an address sanitizer build shows it).
TEST(FakeCopServerWebSocket, ConnectionsEndingMidWriteLeaveTheServerServing) {
  FakeCopServer server;
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    {
      WsClient ws(server.port(), 4096);
      for (int i = 0; i < 24; ++i) server.push(std::string(256 * 1024, 'x'));
      if (round % 2 == 0) {
        server.close_websockets();
      } else {
        server.down();
        server.up();
      }
    }
    ASSERT_TRUE(server.wait_for(
        [&](const std::vector<LogEntry>& log) {
          int closes = 0;
          for (const auto& e : log) closes += e.kind == "ws_close";
          return closes == round + 1;
        },
        kWait));
  }
  EXPECT_EQ(server.open_websockets(), 0u);
  WsClient again(server.port());
  EXPECT_EQ(server.open_websockets(), 1u);
}

}  // namespace
}  // namespace brelmor::fake_cop
