// The local server over real loopback sockets: requests are written byte for
// byte, so what the server reads and answers is seen exactly.
#include "brelmor/client/http/server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "brelmor/client/http/router.h"
#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/runtime/wake_signal.h"
#include "http/raw_client.h"

namespace brelmor::client::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using beast_http::status;

// Given to the server at start and sent back by request() in the session header, or by one test in
// a cookie.
constexpr const char* kSecret = "5f0d1fe0c0850a83589c4353936344d6ea9e27762be4f25bd2c46a50b2f90555";

// A view of a string literal, so the bytes outlive any server that sends them; one test compares
// their address.
constexpr std::string_view kStaticCss = "body { margin: 0 }\n";

// What a handler went through, noted from the server's threads and waited
// for by the test.
class Events {
 public:
  // An event is kept once noted, so a test that starts waiting after it happened still finds it.
  void note(std::string event) {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(event));
    changed_.notify_all();
  }
  // Returns false after 30 seconds, so an event that never comes fails the test instead of hanging
  // it. The predicate runs with the mutex held and is checked before the first sleep.
  bool wait_for(const std::string& event) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return seen(event); });
  }
  // Takes no lock itself: the caller must hold mutex_, as wait_for and noted do. Locking here
  // would deadlock them, since the mutex is not recursive.
  bool seen(const std::string& event) const { return std::find(seen_.begin(), seen_.end(), event) != seen_.end(); }
  // Answers at once for the present moment, for tests that check an event has not happened.
  bool noted(const std::string& event) {
    std::lock_guard lock(mutex_);
    return seen(event);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

// Members are shared pointers, so the copy in the route table, those given to handlers and the
// fixture's state_ all reach the same counter, event list and gate.
struct TestState {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<Events> events = std::make_shared<Events>();
  std::shared_ptr<runtime::WakeSignal> gate = std::make_shared<runtime::WakeSignal>();
};

Response text(std::string t) { return text_response(status::ok, std::move(t)); }

// The routes cover each way a body is treated: read as JSON, read as bytes, or left alone.
// Handlers that raise calls let a test prove that a refused request never reached them.
std::shared_ptr<const RouteTable> test_routes(TestState state) {
  Router<TestState> main;
  main.get("/api/health", [](const Request&, TestState& s) {
        ++*s.calls;
        return json_response(status::ok, R"({"status":"ok"})");
      })
      .get("/api/tracks", [](const Request&, TestState&) { return json_response(status::ok, "[]"); })
      .post("/api/tracks",
            [](const Request& r, TestState& s) {
              ++*s.calls;
              return text("got " + std::to_string(r.body.size()));
            },
            BodyRead::json)
      .post("/api/tracks/merge", [](const Request&, TestState&) { return text("merge"); }, BodyRead::json)
      .get("/api/tracks/{id}", [](const Request& r, TestState&) { return text("track " + *r.param("id")); })
      .del("/api/tracks/{id}", [](const Request&, TestState&) { return empty_response(status::no_content); })
      .get("/api/sync/status", [](const Request&, TestState&) { return json_response(status::ok, "{}"); })
      .post("/api/sync/reconnect",
            [](const Request& r, TestState& s) {
              ++*s.calls;
              // This route asks for no body, so the handler must see an empty one even when the
              // client sent bytes.
              EXPECT_TRUE(r.body.empty());
              return empty_response(status::accepted);
            })
      .get("/api/boom", [](const Request&, TestState&) -> Response { throw std::runtime_error("boom"); })
      .get("/api/later", [](Request r, TestState s) -> asio::awaitable<Response> {
        // A short timer makes the handler really suspend and resume, unlike the routes that answer
        // straight away.
        asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
        co_await t.async_wait(asio::use_awaitable);
        ++*s.calls;
        co_return text("later " + r.query);
      });
  main.get_static("/static/site.css", StaticBody{"text/css; charset=utf-8", kStaticCss});
  Router<TestState> relay;
  // One handler serves both relay paths. The bare path has no rest capture, so param gives null
  // and the answer ends after the size: "POST 3000000" there, "PUT 5 z1" for /api/v1/zones/z1 with
  // five bytes.
  auto relay_fn = [](const Request& r, TestState&) {
    const auto* rest = r.param("rest");
    return text(std::string(r.header.method_string()) + " " + std::to_string(r.body.size()) +
                (rest ? " " + *rest : ""));
  };
  relay.any("/api/v1/zones", relay_fn, BodyRead::bytes)
      .any("/api/v1/zones/{*rest}", relay_fn, BodyRead::bytes)
      .body_limit(kRelayBodyLimit);
  main.merge(std::move(relay));
  // A handler that waits for the test, given up when its caller goes.
  Router<TestState> watched;
  watched
      .get("/api/wait",
           [](Request, TestState s) -> asio::awaitable<Response> {
             // Noted before the wait, so a test that has seen it knows the handler was entered
             // before it closes the socket or opens the gate.
             s.events->note("started");
             try {
               co_await s.gate->wait();
             } catch (const boost::system::system_error&) {
               s.events->note("cancelled");
               // Noting the event must not swallow the cancellation: without the rethrow the
               // coroutine would go on and answer "released".
               throw;
             }
             co_return text("released");
           })
      .cancel_on_close();
  main.merge(std::move(watched));
  return std::move(main).bind(std::move(state));
}

using client::testing::RawClient;
using client::testing::Reply;

// Each test gets its own server, on a pool of two threads and a port of its own, so tests share no
// connections or counters. Derived fixtures override SetUp to call start with other options.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { start(ServerOptions{kSecret}); }
  void start(ServerOptions options) {
    // Port 0 lets the system pick a free port. It has to be read back before the listener is moved
    // into the server coroutine, because request() and the clients need it.
    auto listener = bind_listener(pool_.executor(), {asio::ip::make_address("127.0.0.1"), 0});
    port_ = listener.local_endpoint().port();
    asio::co_spawn(pool_.context(), serve_local_http(std::move(listener), test_routes(state_), std::move(options)),
                   asio::detached);
  }
  // Stops the pool while the fixture is still whole. Members are destroyed in reverse order, so
  // state_ would otherwise go before the pool that runs its handlers.
  void TearDown() override { pool_.stop(); }

  // A request with a loopback Host and the session header unless told
  // otherwise; `extra` holds further header lines, each ending in CRLF.
  std::string request(std::string_view method, std::string_view target, std::string extra = "",
                      std::string_view body = {}, bool with_secret = true, bool with_host = true) const {
    std::string r = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    // With with_host false the caller can put a Host line of its own in extra without sending two.
    if (with_host) r += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    if (with_secret) r += std::string("x-brelmor-token: ") + kSecret + "\r\n";
    r += extra;
    // A length is added only when there is a body and extra does not frame it already. With an
    // empty body and a Content-Length in extra, a test announces bytes that it sends later or not
    // at all. The search is case-sensitive, so extra must spell the names this way.
    if (!body.empty() && extra.find("Content-Length") == std::string::npos &&
        extra.find("Transfer-Encoding") == std::string::npos) {
      r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    r += "\r\n";
    r += body;
    return r;
  }

  runtime::RuntimePool pool_{2};
  TestState state_;
  unsigned short port_ = 0;
};

TEST_F(ServerTest, HeadAnswersLikeGetWithoutBody) {
  RawClient c(port_);
  c.send(request("GET", "/api/health"));
  const Reply get = c.read();
  EXPECT_EQ(get.status, 200u);
  EXPECT_EQ(get.body, R"({"status":"ok"})");
  EXPECT_EQ(get.header("content-type"), "application/json");

  c.send(request("HEAD", "/api/health"));
  // The argument tells the client to expect no body, although the header announces a length.
  const Reply head = c.read(true);
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.header("content-type"), "application/json");
  // HEAD announces the size GET would send, 15 bytes here, while sending none of them.
  EXPECT_EQ(head.header("content-length"), get.header("content-length"));
  EXPECT_TRUE(head.body.empty());

  // No body bytes followed the HEAD answer: the next answer reads cleanly.
  c.send(request("GET", "/api/tracks"));
  const Reply next = c.read();
  EXPECT_EQ(next.status, 200u);
  EXPECT_EQ(next.body, "[]");
}

TEST_F(ServerTest, UnknownPathsAndWrongMethodsOnOneConnection) {
  struct Case {
    const char* method;
    const char* target;
    unsigned status;
    const char* allow;
  };
  // Paths are case-sensitive, so /API/health is a 404. "<absent>" is what header() gives for a
  // header that was not sent, which sets a missing Allow apart from an empty one.
  const std::vector<Case> cases = {
      {"GET", "/api/tracks/", 404, "<absent>"},
      {"GET", "/api/aerodromes", 404, "<absent>"},
      {"GET", "/API/health", 404, "<absent>"},
      {"GET", "/api/tracks/merge", 405, "POST"},
      {"DELETE", "/api/tracks/merge", 405, "POST"},
      {"POST", "/api/sync/status", 405, "GET,HEAD"},
      {"GET", "/api/sync/reconnect", 405, "POST"},
      {"OPTIONS", "/api/tracks", 405, "GET,HEAD,POST"},
      {"PUT", "/api/tracks/T1", 405, "GET,HEAD,DELETE"},
      {"OPTIONS", "/api/v1/zones", 200, "<absent>"},
      {"PATCH", "/api/v1/zones/a/b", 200, "<absent>"},
  };
  // All cases share one connection, so an answer with wrong framing would also upset the cases
  // after it.
  RawClient c(port_);
  for (const auto& k : cases) {
    c.send(request(k.method, k.target));
    const Reply r = c.read();
    EXPECT_EQ(r.status, k.status) << k.method << " " << k.target;
    EXPECT_EQ(r.header("allow"), k.allow) << k.method << " " << k.target;
    if (k.status != 200) {
      EXPECT_TRUE(r.body.empty()) << k.target;
      EXPECT_EQ(r.header("content-type"), "<absent>") << k.target;
    }
    EXPECT_TRUE(r.keep_alive);
  }
  // Nothing beyond what the handler set: no CORS, caching or compression.
  c.send(request("GET", "/api/health", "Origin: http://127.0.0.1:" + std::to_string(port_) +
                                           "\r\nAccept-Encoding: gzip\r\n"));
  const Reply r = c.read();
  EXPECT_EQ(r.status, 200u);
  // Checks every header received, so any additional one fails the test by name, whatever it is.
  for (const auto& [name, value] : r.headers) {
    EXPECT_TRUE(name == "content-type" || name == "content-length") << name << ": " << value;
  }
}

TEST_F(ServerTest, CapturesArePercentDecoded) {
  struct Case {
    const char* target;
    unsigned status;
    const char* body;
  };
  // %C3%A9 is valid UTF-8 and decodes to two bytes, while %FF cannot occur in UTF-8 and gives a
  // 400 naming the capture. The same %FF in the query does no harm, as the query plays no part in
  // captures.
  const std::vector<Case> cases = {
      {"/api/tracks/TRK%20A", 200, "track TRK A"},
      {"/api/tracks/a%2Fb", 200, "track a/b"},
      {"/api/tracks/%C3%A9t%C3%A9", 200, "track \xC3\xA9t\xC3\xA9"},
      {"/api/tracks/%FF", 400, "Invalid URL: Invalid UTF-8 in `id`"},
      {"/api/tracks/T1?x=%FF", 200, "track T1"},
      {"/api/v1/zones/a%20b/c", 200, "GET 0 a b/c"},
  };
  RawClient c(port_);
  for (const auto& k : cases) {
    c.send(request("GET", k.target));
    const Reply r = c.read();
    EXPECT_EQ(r.status, k.status) << k.target;
    EXPECT_EQ(r.body, k.body) << k.target;
  }
  // The handler gets the query without its question mark and still undecoded or not, "q=1" reads
  // the same.
  c.send(request("GET", "/api/later?q=1"));
  EXPECT_EQ(c.read().body, "later q=1");
}

TEST_F(ServerTest, BodyLimitsOfTheDefaultAndTheRelayRoutes) {
  {
    // The header alone announces 3,000,000 bytes; the answer comes without
    // the server waiting for them, and the connection is then closed.
    RawClient c(port_);
    c.send(request("POST", "/api/tracks", "Content-Type: application/json\r\nContent-Length: 3000000\r\n"));
    const Reply r = c.read();
    EXPECT_EQ(r.status, 413u);
    EXPECT_EQ(r.body, "Failed to buffer the request body: length limit exceeded");
    EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    // The connection cannot be used again: the announced bytes were not read, so a later request
    // could not be told from the body.
    EXPECT_TRUE(c.closed_by_server());
  }
  {
    RawClient c(port_);
    // The size refused on the default route passes here, which shows that the relay group's higher
    // limit is in force.
    c.send(request("POST", "/api/v1/zones", "Content-Type: application/json\r\n", std::string(3'000'000, 'x')));
    const Reply r = c.read();
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "POST 3000000");
    EXPECT_TRUE(r.keep_alive);
  }
  {
    RawClient c(port_);
    // This is 8 MiB plus one byte (8,388,608 + 1), refused on the header alone, as no body is
    // sent.
    c.send(request("PUT", "/api/v1/zones/z1", "Content-Length: 8388609\r\n"));
    EXPECT_EQ(c.read().status, 413u);
  }
  {
    // A chunked body is held to the same limit as it arrives.
    RawClient c(port_);
    const std::string chunk(1'048'576, 'y');
    std::string req = request("POST", "/api/tracks", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n");
    char size_line[32];
    // Chunk sizes are written in hexadecimal: 1,048,576 becomes "100000" followed by CRLF.
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    // Two chunks make 2,097,152 bytes, which the default route still accepts. The zero-size chunk
    // after them ends the body; without it the server would keep waiting.
    for (int i = 0; i < 2; ++i) req += size_line + chunk + "\r\n";
    req += "0\r\n\r\n";
    c.send(req);
    const Reply r = c.read();
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "got 2097152");
  }
}

TEST_F(ServerTest, ExpectContinueIsAnsweredBeforeTheBodyIsRead) {
  RawClient c(port_);
  c.send(request("PUT", "/api/v1/zones/z1", "Expect: 100-continue\r\nContent-Length: 5\r\n"));
  // The interim answer must arrive while the five bytes are still unsent. A server that waited for
  // the body first would leave both sides waiting.
  EXPECT_EQ(c.read().status, 100u);
  c.send("hello");
  const Reply r = c.read();
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "PUT 5 z1");
}

TEST_F(ServerTest, JsonRoutesRefuseOtherContentTypesWithoutReading) {
  RawClient c(port_);
  // The two announced bytes are never sent: the answer must not wait for them.
  c.send(request("POST", "/api/tracks", "Content-Type: text/plain\r\nContent-Length: 2\r\n"));
  const Reply r = c.read();
  EXPECT_EQ(r.status, 415u);
  EXPECT_EQ(r.body, "Expected request with `Content-Type: application/json`");
  EXPECT_TRUE(c.closed_by_server());
  // The refusal came before the handler, which would have raised the counter.
  EXPECT_EQ(state_.calls->load(), 0);

  RawClient d(port_);
  // A parameter after the media type does not matter: "; charset=utf-8" still counts as JSON.
  d.send(request("POST", "/api/tracks", "Content-Type: application/json; charset=utf-8\r\n", "{}"));
  const Reply ok = d.read();
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(ok.body, "got 2");
}

TEST_F(ServerTest, GuardRunsBeforeRoutingAndBeforeAnyBody) {
  struct Case {
    const char* what;
    std::string raw;
    const char* body;
  };
  const std::string port = std::to_string(port_);
  const std::vector<Case> cases = {
      {"no secret", request("GET", "/api/health", "", {}, false), "Session locale invalide."},
      {"wrong secret", request("GET", "/api/health", "x-brelmor-token: 00\r\n", {}, false),
       "Session locale invalide."},
      {"wrong cookie", request("GET", "/api/health", "Cookie: brelmor_session=nope\r\n", {}, false),
       "Session locale invalide."},
      {"foreign host on unknown path",
       request("GET", "/nowhere", "Host: evil.invalid:" + port + "\r\n", {}, true, false), "Hôte non local refusé."},
      {"foreign host on wrong method",
       request("DELETE", "/api/health", "Host: evil.invalid\r\n", {}, true, false), "Hôte non local refusé."},
      {"foreign origin", request("GET", "/api/health", "Origin: http://localhost:" + port + "\r\n"),
       "Origine étrangère refusée."},
      {"no secret on unknown path", request("GET", "/nowhere", "", {}, false), "Session locale invalide."},
  };
  // Body-less refusals keep the connection usable.
  RawClient c(port_);
  for (const auto& k : cases) {
    c.send(k.raw);
    const Reply r = c.read();
    EXPECT_EQ(r.status, 403u) << k.what;
    EXPECT_EQ(r.body, k.body) << k.what;
    EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8") << k.what;
    EXPECT_TRUE(r.keep_alive) << k.what;
  }
  // Several refused requests aimed at /api/health, whose handler counts its calls, so zero shows
  // that none got through.
  EXPECT_EQ(state_.calls->load(), 0);
  // The cookie can stand in for the header, and it is found behind another cookie on the same
  // line.
  c.send(request("GET", "/api/health", "Cookie: a=b; brelmor_session=" + std::string(kSecret) + "\r\n", {}, false));
  EXPECT_EQ(c.read().status, 200u);

  // A refused request with a body: answered at once, the body never awaited.
  RawClient d(port_);
  // Ten bytes are announced and none sent. Unlike the refusals above, this one has an unread body,
  // so the server closes the connection after answering.
  d.send(request("POST", "/api/sync/reconnect", "Content-Length: 10\r\n", {}, false));
  const Reply refused = d.read();
  EXPECT_EQ(refused.status, 403u);
  EXPECT_TRUE(d.closed_by_server());
  EXPECT_EQ(state_.calls->load(), 1);  // only the admitted health request
}

TEST_F(ServerTest, IgnoredBodyOfAnAdmittedRequestKeepsTheConnection) {
  RawClient c(port_);
  // A POST with neither body nor Content-Length is accepted as having an empty body.
  c.send(request("POST", "/api/sync/reconnect"));
  const Reply r = c.read();
  EXPECT_EQ(r.status, 202u);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(r.header("content-type"), "<absent>");

  c.send(request("POST", "/api/sync/reconnect", "Content-Type: application/json\r\n", R"({"now":true})"));
  EXPECT_EQ(c.read().status, 202u);
  // This is answered properly only if the 12 bytes of the previous body were taken off the
  // connection; left there, they would be read as the start of this request.
  c.send(request("GET", "/api/health"));
  EXPECT_EQ(c.read().status, 200u);
  // Two reconnects and one health request.
  EXPECT_EQ(state_.calls->load(), 3);
}

TEST_F(ServerTest, FailingHandlerAnswers500AndTheConnectionGoesOn) {
  RawClient c(port_);
  c.send(request("GET", "/api/boom"));
  const Reply r = c.read();
  EXPECT_EQ(r.status, 500u);
  // The exception's text, "boom", must not reach the client.
  EXPECT_TRUE(r.body.empty());
  c.send(request("GET", "/api/health"));
  EXPECT_EQ(c.read().status, 200u);
}

TEST_F(ServerTest, ManyClientsAtOnce) {
  std::vector<std::thread> clients;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    // i is captured by value because the loop changes it while the threads run; the rest is
    // captured by reference and outlives them, as they are joined below.
    clients.emplace_back([&, i] {
      RawClient c(port_);
      for (int k = 0; k < 20; ++k) {
        // Ids such as "3-17" are unique across all clients, so an answer delivered to the wrong
        // connection or out of turn is not counted.
        const std::string id = std::to_string(i) + "-" + std::to_string(k);
        c.send(request("GET", "/api/tracks/" + id));
        if (c.read().body == "track " + id) ++ok;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(ok.load(), 8 * 20);
}

TEST_F(ServerTest, PipelinedRequestsAreAnsweredInOrder) {
  RawClient c(port_);
  // All three go out in one write. The middle handler suspends on its timer, yet the third answer
  // must not overtake it.
  c.send(request("GET", "/api/tracks/A") + request("GET", "/api/later?2") + request("GET", "/api/tracks/C"));
  EXPECT_EQ(c.read().body, "track A");
  EXPECT_EQ(c.read().body, "later 2");
  EXPECT_EQ(c.read().body, "track C");
}

TEST_F(ServerTest, AWatchedHandlerIsCancelledWhenItsCallerCloses) {
  auto caller = std::make_unique<RawClient>(port_);
  caller->send(request("GET", "/api/wait"));
  // Without this wait the socket could close before the handler runs, and there would be nothing
  // to cancel.
  ASSERT_TRUE(state_.events->wait_for("started"));
  // Destroying the client closes its socket. The gate is not fired in this test, so the handler
  // can leave its wait only by being cancelled.
  caller.reset();
  EXPECT_TRUE(state_.events->wait_for("cancelled"));
  // A fresh connection shows that the server goes on after the cancellation.
  RawClient next(port_);
  next.send(request("GET", "/api/health"));
  EXPECT_EQ(next.read().status, 200u);
}

TEST_F(ServerTest, ARequestPipelinedBehindAWatchedOneIsNoClose) {
  RawClient c(port_);
  c.send(request("GET", "/api/wait"));
  ASSERT_TRUE(state_.events->wait_for("started"));
  // Comes while the handler waits: the watch reads it and keeps it.
  c.send(request("GET", "/api/tracks/B"));
  // A whole exchange on another connection comes between the pipelined request and the opening of
  // the gate, and shows that the waiting handler does not hold up other clients.
  RawClient other(port_);
  other.send(request("GET", "/api/health"));
  EXPECT_EQ(other.read().status, 200u);
  state_.gate->fire();
  // The answers keep request order: the waiting one first, then the one that was read during the
  // wait.
  EXPECT_EQ(c.read().body, "released");
  EXPECT_EQ(c.read().body, "track B");
  // Checked after both answers, when the watched handler has finished and could no longer note a
  // cancellation.
  EXPECT_FALSE(state_.events->noted("cancelled"));
}

TEST_F(ServerTest, ConnectionCloseAndHttp10AreHonoured) {
  RawClient c(port_);
  c.send(request("GET", "/api/health", "Connection: close\r\n"));
  const Reply r = c.read();
  EXPECT_EQ(r.status, 200u);
  EXPECT_FALSE(r.keep_alive);
  EXPECT_TRUE(c.closed_by_server());

  RawClient d(port_);
  // Written by hand because request() always says HTTP/1.1. The Host has no port here and is still
  // accepted. HTTP/1.0 closes after the answer unless keep-alive is asked for.
  d.send("GET /api/health HTTP/1.0\r\nHost: 127.0.0.1\r\nx-brelmor-token: " + std::string(kSecret) + "\r\n\r\n");
  const Reply old = d.read();
  EXPECT_EQ(old.status, 200u);
  EXPECT_TRUE(d.closed_by_server());
}

TEST_F(ServerTest, GarbageIsDroppedWithoutHarmToOtherConnections) {
  {
    RawClient bad(port_);
    // The server may close while the bytes are still being written, so a failed send is allowed
    // for here and below.
    bad.send_may_fail("\x16\x03\x01 not http at all\r\n\r\n");
    EXPECT_TRUE(bad.closed_by_server());
  }
  {
    RawClient huge(port_);
    // A well-formed request whose header block is over 100,000 bytes: unlike the garbage above, it
    // gets an answer, 431, before the close.
    huge.send_may_fail(request("GET", "/api/health", "X-Filler: " + std::string(100'000, 'f') + "\r\n"));
    EXPECT_EQ(huge.read().status, 431u);
    EXPECT_TRUE(huge.closed_by_server());
  }
  RawClient good(port_);
  good.send(request("GET", "/api/health"));
  EXPECT_EQ(good.read().status, 200u);
}

}  // namespace
}  // namespace brelmor::client::http

namespace brelmor::client::http {
namespace {

TEST_F(ServerTest, ABuiltInFileIsSentAsItStandsWithItsTypeOnly) {
  RawClient c(port_);
  // The query takes no part in matching, so ?v=3 still finds the file.
  c.send(request("GET", "/static/site.css?v=3"));
  const Reply get = c.read();
  EXPECT_EQ(get.status, 200u);
  EXPECT_EQ(get.body, kStaticCss);
  // The whole map is compared, so an extra header such as a caching one would fail the test as
  // surely as a missing one.
  EXPECT_EQ(get.headers, (std::map<std::string, std::string>{{"content-length", std::to_string(kStaticCss.size())},
                                                              {"content-type", "text/css; charset=utf-8"}}));
  c.send(request("HEAD", "/static/site.css"));
  const Reply head = c.read(true);
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.headers, get.headers);
  EXPECT_TRUE(head.body.empty());
  // Still in step after HEAD: the connection goes on.
  c.send(request("GET", "/api/tracks"));
  EXPECT_EQ(c.read().body, "[]");

  RawClient post(port_);
  // The path exists but has no POST, so the answer is 405 and not 404; HEAD is allowed along with
  // GET.
  post.send(request("POST", "/static/site.css", "Content-Type: text/css\r\n", "a{}"));
  const Reply refused = post.read();
  EXPECT_EQ(refused.status, 405u);
  EXPECT_EQ(refused.header("allow"), "GET,HEAD");
}

TEST(StaticRoute, ItsHandlerGivesTheSameAnswerCopied) {
  Router<TestState> r;
  r.get_static("/f", StaticBody{"font/woff2", kStaticCss});
  auto table = std::move(r).bind(TestState{});
  Lookup found = table->lookup("GET", "/f");
  ASSERT_EQ(found.kind, Lookup::Kind::found);
  // Stops the test here if no file is attached, since the next line dereferences it.
  ASSERT_TRUE(found.method->file);
  // Same address, not just equal text: the table refers to the literal's bytes and has not copied
  // them.
  EXPECT_EQ(found.method->file->bytes.data(), kStaticCss.data());
  asio::io_context ctx;
  // Calls the handler directly, without a server. It must give an ordinary response with the same
  // type and bytes, so either way of answering gives the same content.
  auto fut = asio::co_spawn(ctx, found.method->handler(Request{}), asio::use_future);
  ctx.run();
  Response res = fut.get();
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res[beast_http::field::content_type], "font/woff2");
  EXPECT_EQ(res.body(), kStaticCss);
}

}  // namespace
}  // namespace brelmor::client::http

namespace brelmor::client::http {
namespace {

// The bounds on connections: a short header time, or a small cap, so that
// the test sees them act.
class ShortHeaderTimeTest : public ServerTest {
 protected:
  // Replaces the base SetUp and does not call it, which would start a second server with the
  // default options.
  void SetUp() override {
    ServerOptions o{kSecret};
    // Long enough for a local client to send a whole request, short enough for the test to wait it
    // out.
    o.header_timeout = std::chrono::milliseconds(300);
    start(std::move(o));
  }
};

// The header time stays the default 30 s here: only the body's bound acts.
class ShortBodyTimeTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerOptions o{kSecret};
    o.body_timeout = std::chrono::milliseconds(300);
    start(std::move(o));
  }
};

class SmallCapTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerOptions o{kSecret};
    // Low enough for a handful of clients to go over it.
    o.max_connections = 4;
    start(std::move(o));
  }
};

TEST_F(ShortHeaderTimeTest, IdleAndSlowConnectionsAreClosedWhenTheirTimeRunsOut) {
  // Three ways to run out of time: nothing sent, a header cut off in its second line, and a
  // connection that was served once and then fell silent.
  RawClient idle(port_);
  RawClient slow(port_);
  slow.send("GET /api/health HTTP/1.1\r\nHo");  // a header that never ends
  RawClient kept(port_);
  kept.send(request("GET", "/api/health"));
  EXPECT_EQ(kept.read().status, 200u);  // then idle in keep-alive
  EXPECT_TRUE(idle.closed_by_server());
  EXPECT_TRUE(slow.closed_by_server());
  EXPECT_TRUE(kept.closed_by_server());
}

TEST_F(ShortBodyTimeTest, ABodyThatStallsAfterItsHeaderClosesTheConnection) {
  // A route that reads its body, one that leaves it to be dropped, and one
  // whose client was told to go on: each waits for the rest in vain.
  RawClient read(port_);
  // Five of the ten announced bytes are sent, so the handler's read of the body cannot finish.
  read.send(request("POST", "/api/tracks", "Content-Type: application/json\r\nContent-Length: 10\r\n") + "{\"id\"");
  RawClient dropped(port_);
  // This route does not ask for a body, but two of ten bytes arrived and the rest must still be
  // waited for before the connection could be reused.
  dropped.send(request("GET", "/api/health", "Content-Length: 10\r\n") + "ab");
  RawClient continued(port_);
  continued.send(request("PUT", "/api/v1/zones/z1", "Expect: 100-continue\r\nContent-Length: 5\r\n"));
  EXPECT_TRUE(read.closed_by_server());
  EXPECT_TRUE(dropped.closed_by_server());
  // The 100 is read first, which shows that the server had gone on to wait for the body when its
  // time ran out.
  EXPECT_EQ(continued.read().status, 100u);
  EXPECT_TRUE(continued.closed_by_server());
  // A body that arrives whole is read as before.
  RawClient whole(port_);
  whole.send(request("POST", "/api/tracks", "Content-Type: application/json\r\n", "{}"));
  EXPECT_EQ(whole.read().body, "got 2");
}

TEST_F(SmallCapTest, ANewConnectionTakesThePlaceOfTheOldestWaitingOne) {
  // Holding the clients keeps their sockets open on this side, so a close that is seen must come
  // from the server.
  std::vector<std::unique_ptr<RawClient>> crowd;
  for (int i = 0; i < 12; ++i) crowd.push_back(std::make_unique<RawClient>(port_));
  // The thirteenth connection. With a cap of 4, the 13 - 4 = 9 oldest must go, leaving crowd[9] to
  // crowd[11] and this one.
  RawClient page(port_);
  page.send(request("GET", "/api/health"));
  EXPECT_EQ(page.read().status, 200u);
  // The first nine were pushed out by the later ones (the header time is
  // the default 30 s here, so nothing else closed them); the page's request
  // went through on a connection that had its place.
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(crowd[i]->closed_by_server()) << i;
  // The page's connection has been waiting since its first answer and must still be open for a
  // second request.
  page.send(request("GET", "/api/health"));
  EXPECT_EQ(page.read().status, 200u);
}

}  // namespace
}  // namespace brelmor::client::http
