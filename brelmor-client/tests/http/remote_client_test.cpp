// The remote HTTP client against raw loopback listeners that record the
// request bytes and answer what each case scripts.
#include "brelmor/client/http/remote_client.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "brelmor/client/runtime/select.h"
#include "fake_cop_server.h"

namespace brelmor::client::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Accepts one connection, reads one request (headers and a Content-Length
// body), keeps its bytes, then writes `reply` (nothing when empty); the
// socket then stays open until `hold` passes or the test releases it.
class OneShotServer {
 public:
  explicit OneShotServer(std::string reply, std::chrono::milliseconds hold = 0ms)
      : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this, reply = std::move(reply), hold] {
      tcp::socket s(io_);
      acceptor_.accept(s);
      accepted_ = true;
      timeval tv{5, 0};
      ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string data;
      boost::system::error_code ec;
      size_t head = asio::read_until(s, asio::dynamic_buffer(data), "\r\n\r\n", ec);
      if (!ec) {
        size_t length = 0;
        auto at = data.find("Content-Length: ");
        if (at != std::string::npos && at < head) length = std::stoul(data.substr(at + 16));
        while (data.size() < head + length && !ec) {
          char buf[4096];
          size_t n = s.read_some(asio::buffer(buf), ec);
          data.append(buf, n);
        }
      }
      request_.set_value(data);
      if (!reply.empty()) asio::write(s, asio::buffer(reply), ec);
      std::unique_lock lock(mutex_);
      released_cv_.wait_for(lock, hold, [&] { return released_; });
    });
  }
  ~OneShotServer() {
    release();
    if (!accepted_) {
      // A call given up before it started never connected: a connection of
      // the server's own ends its wait for one.
      boost::system::error_code ignored;
      tcp::socket poke(io_);
      poke.connect({asio::ip::make_address("127.0.0.1"), port_}, ignored);
    }
    if (thread_.joinable()) thread_.join();
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
  std::string request() { return request_.get_future().get(); }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::promise<std::string> request_;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::atomic<bool> accepted_{false};
  std::thread thread_;
};

// Sends on an io_context of the test's own and runs it until the outcome.
Expected<RemoteAnswer, RemoteError> send_now(RemoteHttpClient& client, RemoteRequest request) {
  asio::io_context io;
  std::optional<Expected<RemoteAnswer, RemoteError>> out;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { out.emplace(co_await client.send(std::move(request))); }, asio::detached);
  io.run();
  return std::move(*out);
}

std::shared_ptr<RemoteHttpClient> make_client(std::chrono::milliseconds timeout = kRemoteRequestTimeout) {
  auto c = RemoteHttpClient::create({.roots = {}, .timeout = timeout});
  EXPECT_TRUE(c.has_value());
  return *c;
}

TEST(RemoteHttpClient, SendsMethodPathHeadersAndBodyUnchanged) {
  OneShotServer server("HTTP/1.1 201 Created\r\nContent-Type: text/plain\r\nX-Two: a\r\nContent-Length: 2\r\n\r\nok");
  RemoteRequest r;
  r.method = "PATCH";
  r.url = server.url("/api/v1/a/../b/%2e/c%20d?x=1&y=%2F");
  r.headers = {{"Authorization", "Bearer t+&=% k"}, {"Content-Type", "application/json"}};
  r.body = R"({"k":1})";
  auto answer = send_now(*make_client(), r);
  ASSERT_TRUE(answer.has_value()) << answer.error().error.full();
  EXPECT_EQ(answer->status, 201u);
  EXPECT_EQ(answer->body, "ok");
  ASSERT_NE(answer->header("x-two"), nullptr);
  EXPECT_EQ(*answer->header("X-TWO"), "a");
  EXPECT_EQ(answer->header("Location"), nullptr);

  std::string sent = server.request();
  EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "PATCH /api/v1/a/../b/%2e/c%20d?x=1&y=%2F HTTP/1.1");
  EXPECT_NE(sent.find("\r\nAuthorization: Bearer t+&=% k\r\n"), std::string::npos);
  EXPECT_NE(sent.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("Expect:"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 7), R"({"k":1})");
}

TEST(RemoteHttpClient, AddsNoContentTypeOfItsOwn) {
  OneShotServer server("HTTP/1.1 204 No Content\r\n\r\n");
  auto answer = send_now(*make_client(), {.method = "POST", .url = server.url("/x"), .body = "raw"});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 204u);
  EXPECT_EQ(server.request().find("Content-Type"), std::string::npos);
}

TEST(RemoteHttpClient, ARedirectIsAnAnswerAndIsNotFollowed) {
  OneShotServer server("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/trap\r\nContent-Length: 0\r\n\r\n");
  auto answer = send_now(*make_client(), {.url = server.url("/login")});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 302u);
  EXPECT_EQ(*answer->header("location"), "http://127.0.0.1:1/trap");
}

TEST(RemoteHttpClient, AnAnswerOverTheCapIsAFailure) {
  const std::string body(2000, 'x');
  for (bool announced : {true, false}) {
    std::string reply = announced ? "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n" + body
                                  : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
    OneShotServer server(reply);
    auto answer = send_now(*make_client(), {.url = server.url("/big"), .max_answer_bytes = 1000});
    ASSERT_FALSE(answer.has_value()) << announced;
    EXPECT_EQ(answer.error().kind, RemoteFailure::answer_too_large);
    EXPECT_EQ(answer.error().error.full(), "Réponse du serveur trop longue (plus de 1000 octets)");
  }
}

TEST(RemoteHttpClient, AnInterimAnswerIsSkippedUnlessNothingFinalFollows) {
  struct Case {
    std::string reply;
    bool held_open;  // else closed once the reply is written
    unsigned status;
    std::string body;
  };
  const Case cases[] = {
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true, 200, "ok"},
      {"HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", true, 204, ""},
      // The library would wait for a body until the close, past the limit.
      {"HTTP/1.1 101 Switching Protocols\r\nContent-Type: application/json\r\n\r\n", true, 101, ""},
      {"HTTP/1.1 100 Continue\r\n\r\n", false, 100, ""},
  };
  for (const Case& c : cases) {
    OneShotServer server(c.reply, c.held_open ? 10s : 0ms);
    auto answer = send_now(*make_client(2s), {.method = "POST", .url = server.url("/x"), .body = "{}"});
    server.release();
    ASSERT_TRUE(answer.has_value()) << c.reply << answer.error().error.full();
    EXPECT_EQ(answer->status, c.status) << c.reply;
    EXPECT_EQ(answer->body, c.body) << c.reply;
  }
}

TEST(RemoteHttpClient, OtherSchemesAndBadFieldsAreRefusedBeforeSending) {
  auto client = make_client();
  for (const RemoteRequest& r : {RemoteRequest{.url = "ftp://127.0.0.1/x"}, RemoteRequest{.url = "file:///etc/passwd"},
                                 RemoteRequest{.method = "GET /x HTTP/1.1\r\n", .url = "http://127.0.0.1:1/"},
                                 RemoteRequest{.url = "http://127.0.0.1:1/", .headers = {{"X", "a\r\nB: c"}}}}) {
    auto answer = send_now(*client, r);
    ASSERT_FALSE(answer.has_value()) << r.url;
    EXPECT_EQ(answer.error().kind, RemoteFailure::not_sent) << r.url;
  }
  // Addresses the HTTP library would read its own way (a scheme guessed, a
  // user name taken) never reach the server they seem to name.
  fake_cop::FakeCopServer server;
  const std::string at = "127.0.0.1:" + std::to_string(server.port());
  for (const std::string& url : {at + "/api/v1/zones", "http://u:p@" + at + "/api/v1/zones",
                                 "http:/" + at + "/api/v1/zones", "http:///" + at + "/api/v1/zones"}) {
    auto answer = send_now(*client, {.url = url});
    ASSERT_FALSE(answer.has_value()) << url;
    EXPECT_EQ(answer.error().kind, RemoteFailure::not_sent) << url;
    EXPECT_EQ(answer.error().error.message().rfind("Adresse de requête invalide : ", 0), 0u) << url;
  }
  EXPECT_TRUE(server.log().empty());
  // The scheme in capitals is the same scheme.
  auto answer = send_now(*client, {.url = "HTTP://" + at + "/api/v1/zones"});
  ASSERT_TRUE(answer.has_value()) << answer.error().error.full();
  EXPECT_EQ(server.log().size(), 1u);
}

TEST(RemoteHttpClient, ARefusedConnectionIsNotSent) {
  // A port bound and never listened on: a connection to it is refused, and
  // the system hands it to no other test asking for a free port while this
  // one runs (a port closed before use could be handed to one).
  asio::io_context io;
  tcp::socket holder(io);
  holder.open(tcp::v4());
  holder.bind({asio::ip::make_address("127.0.0.1"), 0});
  const auto port = holder.local_endpoint().port();
  auto answer = send_now(*make_client(), {.url = "http://127.0.0.1:" + std::to_string(port) + "/"});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind, RemoteFailure::not_sent);
  EXPECT_FALSE(answer.error().error.full().empty());
}

TEST(RemoteHttpClient, ASilentServerEndsAtTheTimeLimitAfterTheRequestWasSent) {
  OneShotServer server("", 3s);
  auto client = make_client(1s);
  auto start = std::chrono::steady_clock::now();
  auto answer = send_now(*client, {.method = "POST", .url = server.url("/slow"), .body = "x"});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind, RemoteFailure::no_answer);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2900ms);
}

TEST(RemoteHttpClient, ACancelledSendStopsTheTransfer) {
  OneShotServer server("", 6s);
  asio::io_context io;
  auto client = make_client();
  std::exception_ptr failed;
  std::size_t won = 9;
  auto start = std::chrono::steady_clock::now();
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(io, 300ms);
        RemoteRequest request{.url = server.url("/stall")};
        std::optional<Expected<RemoteAnswer, RemoteError>> answer;
        runtime::Branch sent = runtime::value_branch(client->send(std::move(request)), answer);
        runtime::Branch late(timer.async_wait(asio::use_awaitable));
        won = co_await runtime::select(std::move(sent), std::move(late));
      },
      [&](std::exception_ptr e) { failed = e; });
  io.run();
  EXPECT_FALSE(failed);  // the send was cancelled quietly
  EXPECT_EQ(won, 1u);    // the timer won
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

// The places of the remote calls thread against the test COP server, whose
// held requests keep places taken until the test releases them.
class RemoteCallQueue : public ::testing::Test {
 protected:
  using Outcome = std::optional<Expected<RemoteAnswer, RemoteError>>;  // nullopt: given up

  static constexpr RemoteCallKind kinds[] = {RemoteCallKind::link, RemoteCallKind::account, RemoteCallKind::tiles,
                                             RemoteCallKind::drain, RemoteCallKind::relay};

  void SetUp() override {
    fake_cop::Script full;
    full.path = "/api/v1/zones";
    full.nth = 0;
    full.action = fake_cop::Action::hold;
    full.hold = "full";
    server_.script(full);
    runner_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    server_.release();
    work_.reset();
    runner_.join();
  }

  static asio::awaitable<Outcome> send_once(std::shared_ptr<RemoteHttpClient> client, std::string url,
                                            RemoteCallKind kind, LocalCaller caller = {},
                                            std::string method = "GET") {
    RemoteRequest request{.method = std::move(method),
                          .url = std::move(url),
                          .headers = {{"Authorization", "Bearer " + fake_cop::default_account().token}},
                          .kind = kind,
                          .caller = caller};
    co_return co_await client->send(std::move(request));
  }

  // Starts a GET of `path`; its outcome comes through the future.
  std::future<Outcome> start(std::shared_ptr<RemoteHttpClient> client, const std::string& path,
                             RemoteCallKind kind = RemoteCallKind::relay, asio::cancellation_slot slot = {},
                             LocalCaller caller = {}, std::string method = "GET") {
    auto done = std::make_shared<std::promise<Outcome>>();
    auto future = done->get_future();
    asio::co_spawn(io_, send_once(std::move(client), server_.base_url() + path, kind, caller, std::move(method)),
                   asio::bind_cancellation_slot(slot, [done](std::exception_ptr e, Outcome o) {
                     done->set_value(e ? Outcome{} : std::move(o));
                   }));
    return future;
  }

  // Takes every place of `kind` with a held read; their outcomes come at
  // release.
  std::vector<std::future<Outcome>> fill(const std::shared_ptr<RemoteHttpClient>& client,
                                         RemoteCallKind kind = RemoteCallKind::relay) {
    std::vector<std::future<Outcome>> held;
    for (size_t i = 0; i < remote_call_places(kind); ++i) held.push_back(start(client, "/api/v1/zones", kind));
    EXPECT_TRUE(server_.wait_held("full", remote_call_places(kind), 10s));
    return held;
  }

  static bool ready(std::future<Outcome>& f) { return f.wait_for(10s) == std::future_status::ready; }
  static bool answered_200(std::future<Outcome> f) {
    if (!ready(f)) return false;
    Outcome o = f.get();
    return o && o->has_value() && (*o)->status == 200u;
  }

  size_t requests_for(const std::string& target) {
    size_t n = 0;
    for (const auto& e : server_.log()) n += e.kind == "http" && e.target == target;
    return n;
  }

  fake_cop::FakeCopServer server_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread runner_;
};

TEST_F(RemoteCallQueue, EachKindHasItsOwnPlacesAndWaitsOnlyBehindItsOwn) {
  auto client = make_client();
  for (RemoteCallKind full : kinds) {
    SCOPED_TRACE(static_cast<int>(full));
    auto held = fill(client, full);
    // One more of the full kind waits; every other kind goes straight out.
    auto late = start(client, "/api/v1/landmarks", full);
    for (RemoteCallKind other : kinds) {
      if (other != full) {
        EXPECT_TRUE(answered_200(start(client, "/api/v1/bubbles", other)));
      }
    }
    EXPECT_EQ(requests_for("/api/v1/landmarks"), 0u);
    server_.release("full");
    EXPECT_TRUE(answered_200(std::move(late)));
    for (auto& f : held) EXPECT_TRUE(answered_200(std::move(f)));
    server_.clear_log();
  }
}

TEST_F(RemoteCallQueue, TheWaitForAPlaceCountsAgainstTheLimitAndACallThatNeverStartedWasNotSent) {
  auto held = fill(make_client());
  // Waits longer than its own limit: it ends as never sent, and the server
  // never sees it, even once places free up.
  auto late = start(make_client(1s), "/api/v1/landmarks");
  ASSERT_TRUE(ready(late));
  Outcome got = late.get();
  ASSERT_TRUE(got);
  ASSERT_FALSE(got->has_value());
  EXPECT_EQ(got->error().kind, RemoteFailure::not_sent);
  server_.release("full");
  for (auto& f : held) EXPECT_TRUE(answered_200(std::move(f)));
  // Calls of a kind start in order: once a later one has reached the
  // server, the one that timed out would have too.
  EXPECT_TRUE(answered_200(start(make_client(), "/api/v1/bubbles")));
  EXPECT_EQ(requests_for("/api/v1/landmarks"), 0u);
}

TEST_F(RemoteCallQueue, WaitingCallsWhoseCallersLeftTogetherNeverStart) {
  auto client = make_client();
  auto held = fill(client);
  // Many callers waiting, all leaving at once while every place is taken;
  // the places then free up at once.
  std::vector<asio::cancellation_signal> leave(64);
  std::vector<std::future<Outcome>> gone;
  for (auto& signal : leave) gone.push_back(start(client, "/api/v1/landmarks", RemoteCallKind::relay, signal.slot()));
  std::promise<void> left;
  // Runs after the calls were handed over (the same thread, in order).
  asio::post(io_, [&] {
    for (auto& signal : leave) signal.emit(asio::cancellation_type::terminal);
    left.set_value();
  });
  left.get_future().wait();
  server_.release("full");
  for (auto& f : gone) {
    ASSERT_TRUE(ready(f));
    EXPECT_FALSE(f.get());
  }
  for (auto& f : held) EXPECT_TRUE(answered_200(std::move(f)));
  // Calls start in order: one handed over now goes after those given up.
  EXPECT_TRUE(answered_200(start(client, "/api/v1/bubbles")));
  EXPECT_EQ(requests_for("/api/v1/landmarks"), 0u);
}

// The limit is a long one: the call that starts must still have its place
// before its latest start on a busy machine.
TEST_F(RemoteCallQueue, ACallWhoseLimitBeganEarlierStartsOnlyWithAThirdOfItLeft) {
  auto client = make_client(30s);
  struct Case {
    const char* path;
    std::chrono::steady_clock::duration waited;  // before the hand-over
    bool starts;
  };
  const Case cases[] = {{"/api/v1/landmarks", 25s, false}, {"/api/v1/bubbles", 5s, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto now = std::chrono::steady_clock::now();
    auto call = start(client, c.path, RemoteCallKind::relay, {}, LocalCaller{.since = now - c.waited});
    ASSERT_TRUE(ready(call));
    Outcome got = call.get();
    ASSERT_TRUE(got);
    if (c.starts) {
      ASSERT_TRUE(got->has_value());
      EXPECT_EQ((*got)->status, 200u);
    } else {
      ASSERT_FALSE(got->has_value());
      EXPECT_EQ(got->error().kind, RemoteFailure::not_sent);
    }
    EXPECT_EQ(requests_for(c.path), c.starts ? 1u : 0u);
  }
}

// Calls that waited four tenths of their limit before the hand-over, then
// went out to a server that answers after seven tenths of it. A read has what
// is left of its limit and ends without its answer; a write has a whole
// limit once it starts, since a write cut short after it was sent may well
// be applied by the server while its caller is told nothing came back.
TEST_F(RemoteCallQueue, AWriteThatStartsHasItsWholeLimitAndAReadWhatIsLeftOfIt) {
  constexpr auto kLimit = 10s;
  fake_cop::Script slow;
  slow.path = "/api/v1/landmarks";
  slow.nth = 0;
  slow.action = fake_cop::Action::delay;
  slow.delay_ms = 7000;
  server_.script(slow);
  auto client = make_client(kLimit);
  const auto since = std::chrono::steady_clock::now() - 4s;
  auto read = start(client, "/api/v1/landmarks", RemoteCallKind::relay, {}, LocalCaller{.since = since});
  auto write = start(client, "/api/v1/landmarks", RemoteCallKind::relay, {}, LocalCaller{.since = since}, "POST");
  ASSERT_EQ(write.wait_for(20s), std::future_status::ready);
  ASSERT_EQ(read.wait_for(20s), std::future_status::ready);
  Outcome written = write.get();
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->has_value()) << written->error().error.full();
  Outcome got = read.get();
  ASSERT_TRUE(got);
  ASSERT_FALSE(got->has_value());
  EXPECT_EQ(got->error().kind, RemoteFailure::no_answer);
  // Both were sent.
  EXPECT_EQ(requests_for("/api/v1/landmarks"), 2u);
}

// A caller's close that no io thread has read yet: here nobody reads it, nor
// gives the call up.
TEST_F(RemoteCallQueue, ACallWhoseCallerHasClosedIsNotStartedBeforeTheCloseIsRead) {
  auto held = fill(make_client());
  tcp::acceptor acceptor(io_, {asio::ip::make_address("127.0.0.1"), 0});
  struct Caller {
    tcp::socket local;  // the program's side of the caller's connection
    std::optional<tcp::socket> remote;
  };
  std::vector<std::unique_ptr<Caller>> callers;
  for (int i = 0; i < 2; ++i) {
    auto c = std::make_unique<Caller>(Caller{tcp::socket(io_), tcp::socket(io_)});
    c->remote->connect(acceptor.local_endpoint());
    acceptor.accept(c->local);
    callers.push_back(std::move(c));
  }
  // The call that stays must start before its latest start (4 s) however
  // busy the machine is; the one whose caller left waits that long.
  auto client = make_client(6s);
  auto left = start(client, "/api/v1/landmarks", RemoteCallKind::relay, {},
                    LocalCaller{.socket = callers[0]->local.native_handle()});
  auto stayed = start(client, "/api/v1/bubbles", RemoteCallKind::relay, {},
                      LocalCaller{.socket = callers[1]->local.native_handle()});
  // Both wait for a place; one caller leaves, then the places free up.
  callers[0]->remote.reset();
  server_.release("full");
  for (auto& f : held) EXPECT_TRUE(answered_200(std::move(f)));
  EXPECT_TRUE(answered_200(std::move(stayed)));
  // Set aside until its latest start, then dropped as given up.
  ASSERT_TRUE(ready(left));
  EXPECT_FALSE(left.get());
  EXPECT_EQ(requests_for("/api/v1/landmarks"), 0u);
}

TEST_F(RemoteCallQueue, ACallWhoseContextIsDestroyedIsDropped) {
  {
    asio::io_context gone;
    asio::co_spawn(gone, send_once(make_client(), server_.base_url() + "/api/v1/zones", RemoteCallKind::relay),
                   asio::detached);
    std::thread run([&] { gone.run_for(10s); });
    EXPECT_TRUE(server_.wait_held("full", 1, 10s));
    gone.stop();
    run.join();
  }
  // The transfer went with its context: the server sees the program leave.
  EXPECT_TRUE(server_.wait_for(
      [](const std::vector<fake_cop::LogEntry>& log) {
        for (const auto& e : log)
          if (e.kind == "abandoned" && e.target == "/api/v1/zones") return true;
        return false;
      },
      10s));
}

TEST(RemoteHttpClient, StatusWithReasonPhrase) {
  EXPECT_EQ(status_with_reason(401), "401 Unauthorized");
  EXPECT_EQ(status_with_reason(413), "413 Payload Too Large");
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
  EXPECT_EQ(trim_trailing_slashes("http://h/p///"), "http://h/p");
}

}  // namespace
}  // namespace brelmor::client::http
