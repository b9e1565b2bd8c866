// The relay of a real client against the test COP server on 127.0.0.1: what
// is forwarded, cached, queued and replayed, as the server's log shows.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <future>
#include <set>
#include <thread>

#include "brelmor/client/http/remote_client.h"
#include "brelmor/client/http/route_table.h"
#include "brelmor/client/relay/answer_cache.h"
#include "brelmor/client/relay/relay_drain.h"
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/http/path.h"
#include "brelmor/client/store/relay_cache.h"
#include "brelmor/client/store/relay_outbox.h"
#include "brelmor/client/sync/apply_updates.h"
#include "brelmor/client/sync/ws_link.h"
#include "brelmor/client/tiles/tile_cache.h"
#include "fake_cop_server.h"
#include "handlers/api_fixture.h"
#include "log_capture.h"
#include "wait_until.h"

namespace brelmor::client {
namespace {

using testing::RawClient;
using testing::Reply;
namespace fake = brelmor::fake_cop;

class RelayOnline : public testing::ApiFixture {
 protected:
  static constexpr size_t kRelayPlaces = http::remote_call_places(http::RemoteCallKind::relay);

  void SetUp() override {
    ApiFixture::SetUp();
    open_session(http::kRemoteRequestTimeout);
  }

  void open_session(std::chrono::milliseconds limit) {
    auto http = http::RemoteHttpClient::create({.roots = {}, .timeout = limit});
    ASSERT_TRUE(http);
    state().account_state->write([&](AccountState& a) {
      a.session = AccountSession{server_.base_url() + "/", fake::default_account().token, *http};
    });
  }

  std::string rows(const std::string& table) { return scalar(db(), "SELECT COUNT(*) FROM " + table); }

  // The cache is written after the answer: waits for the writes given so far.
  // Megabytes of answers written one after the other: a busy machine with
  // two processors takes well over thirty seconds.
  static void cache_written() { ASSERT_TRUE(runtime::finish_background_jobs(std::chrono::minutes(3))); }

  // The relayed requests the server received, as "METHOD target".
  std::vector<std::string> received() {
    std::vector<std::string> out;
    for (const auto& e : server_.log())
      if (e.kind == "http" && e.target.starts_with("/api/v1/")) out.push_back(e.method + " " + e.target);
    return out;
  }

  Status drain() { return pool_.block_on(relay::flush_relay_outbox(state())); }

  Status reset(sync::CacheReset reason) { return pool_.block_on(sync::reset_local_caches(state(), reason)); }

  // What a cached answer says, as "content type|body|date": of an answer
  // served, and of the row of `key` in the store.
  static std::string served(const Reply& r) {
    return r.header("content-type") + "|" + r.body + "|" + r.header("x-brelmor-cache");
  }
  std::string row(const std::string& key) {
    return scalar(db(), "SELECT content_type || '|' || CAST(body AS TEXT) || '|' || stored_at FROM relay_cache "
                        "WHERE key = '" + key + "'");
  }

  void answer(unsigned nth, unsigned status, std::string body = "", std::string path = "/api/v1/zones") {
    fake::Script s;
    s.path = std::move(path);
    s.nth = nth;
    s.status = status;
    s.body = std::move(body);
    server_.script(std::move(s));
  }

  // Holds every request of `method` to `path` at the server, under `name`.
  void hold(std::string path, std::string name, std::string method = "GET") {
    fake::Script s;
    s.path = std::move(path);
    s.nth = 0;
    s.action = fake::Action::hold;
    s.hold = std::move(name);
    s.method = std::move(method);
    server_.script(std::move(s));
  }

  // Every request of `method` to `path` answered by the server after `ms`.
  void slow(std::string method, std::string path, unsigned ms) {
    fake::Script s;
    s.path = std::move(path);
    s.nth = 0;
    s.action = fake::Action::delay;
    s.delay_ms = ms;
    s.method = std::move(method);
    server_.script(std::move(s));
  }

  // Waits until the server has received `count` requests "METHOD target".
  bool arrived(const std::string& request, size_t count) {
    return server_.wait_for(
        [&](const std::vector<fake::LogEntry>& log) {
          size_t n = 0;
          for (const auto& e : log) n += e.kind == "http" && e.method + " " + e.target == request;
          return n >= count;
        },
        std::chrono::seconds(30));
  }

  // `count` callers of `target`, each on a connection of its own, that read
  // their answers later.
  std::vector<std::unique_ptr<RawClient>> callers(std::string_view target, size_t count) {
    std::vector<std::unique_ptr<RawClient>> out;
    for (size_t i = 0; i < count; ++i) {
      out.push_back(std::make_unique<RawClient>(client_->address.port()));
      out.back()->send(request(*client_, "GET", target));
    }
    return out;
  }

  // Waits until the server logs that the program gave up `method target`.
  bool abandoned(const std::string& method, const std::string& target) {
    return server_.wait_for(
        [&](const std::vector<fake::LogEntry>& log) {
          for (const auto& e : log)
            if (e.kind == "abandoned" && e.method == method && e.target == target) return true;
          return false;
        },
        std::chrono::seconds(30));
  }

  fake::FakeCopServer server_;
};

TEST_F(RelayOnline, WhileTheServerHoldsSixteenReadsTheLocalRoutesAnswer) {
  // A tile already in the disk cache.
  const auto tile = tiles::tile_cache_path(state().data_dir, "osm", 1, 0, 1);
  ASSERT_TRUE(tile);
  ASSERT_TRUE(tiles::store_cached_tile(*tile, "tuile en cache").ok());
  hold("/api/v1/zones", "zones");
  auto readers = callers("/api/v1/zones", 16);
  ASSERT_TRUE(server_.wait_held("zones", 16, std::chrono::seconds(30)));

  EXPECT_EQ(call("POST", "/api/tracks", testing::body_of(testing::make_track("T-LENT"))).status, 201u);
  Reply list = call("GET", "/api/tracks");
  EXPECT_EQ(list.status, 200u);
  EXPECT_NE(list.body.find("T-LENT"), std::string::npos);
  Reply cached = call("GET", "/api/v1/tiles/osm/1/0/1");
  EXPECT_EQ(cached.status, 200u);
  EXPECT_EQ(cached.body, "tuile en cache");
  EXPECT_EQ(call("GET", "/api/relay/status").status, 200u);

  server_.release("zones");
  for (auto& r : readers) EXPECT_EQ(r->read().status, 200u);
}

TEST_F(RelayOnline, CallsBeyondTheBoundWaitTheirTurnAndNoneIsLost) {
  hold("/api/v1/zones", "zones");
  hold("/api/v1/landmarks", "later");
  auto first = callers("/api/v1/zones", kRelayPlaces);
  ASSERT_TRUE(server_.wait_held("zones", kRelayPlaces, std::chrono::seconds(30)));
  auto waiting = callers("/api/v1/landmarks", 4);
  // Every place is taken: after a round trip of the local server the later
  // calls have still not reached the server.
  EXPECT_EQ(call("GET", "/api/relay/status").status, 200u);
  EXPECT_EQ(server_.held("later"), 0u);

  server_.release("zones");
  ASSERT_TRUE(server_.wait_held("later", 4, std::chrono::seconds(30)));
  server_.release("later");
  for (auto& r : first) EXPECT_EQ(r->read().status, 200u);
  for (auto& r : waiting) EXPECT_EQ(r->read().status, 200u);
  const std::vector<std::string> got = received();
  EXPECT_EQ(std::count(got.begin(), got.end(), "GET /api/v1/zones"), static_cast<long>(kRelayPlaces));
  EXPECT_EQ(std::count(got.begin(), got.end(), "GET /api/v1/landmarks"), 4);
}

TEST_F(RelayOnline, WithSixtyFourReadsHeldTheOtherKindsOfCallsGoThrough) {
  hold("/api/v1/zones", "zones");
  auto readers = callers("/api/v1/zones", 64);
  ASSERT_TRUE(server_.wait_held("zones", kRelayPlaces, std::chrono::seconds(30)));
  // The page's account call: the account read fetches the chat channels.
  EXPECT_EQ(call("GET", "/api/account").status, 200u);
  // A tile not yet on disk.
  Reply tile = call("GET", "/api/v1/tiles/osm/2/1/1");
  EXPECT_EQ(tile.status, 200u);
  EXPECT_FALSE(tile.body.empty());
  // A queued write, drained.
  ASSERT_TRUE(store::relay_outbox_push(db(), "POST", "/api/v1/landmarks", "application/json",
                                       std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("{}"), 2))
                  .ok());
  EXPECT_TRUE(drain().ok());
  EXPECT_EQ(rows("relay_outbox"), "0");
  const std::vector<std::string> got = received();
  for (const char* sent : {"GET /api/v1/chat/channels", "GET /api/v1/tiles/osm/2/1/1", "POST /api/v1/landmarks"})
    EXPECT_NE(std::find(got.begin(), got.end(), sent), got.end()) << sent;

  // The reads still waiting go out once places free up, and are answered.
  server_.clear_scripts();
  server_.release("zones");
  for (auto& r : readers) EXPECT_EQ(r->read().status, 200u);
}

TEST_F(RelayOnline, ARelayedCallThatFindsNoPlaceWithinItsLimitIsAnsweredAsOffLine) {
  answer(1, 200, R"([{"id":"L1"}])", "/api/v1/landmarks");
  ASSERT_EQ(call("GET", "/api/v1/landmarks").status, 200u);
  cache_written();
  server_.clear_log();
  hold("/api/v1/zones", "zones");
  auto readers = callers("/api/v1/zones", kRelayPlaces);
  ASSERT_TRUE(server_.wait_held("zones", kRelayPlaces, std::chrono::seconds(30)));
  // The later calls get a short limit, spent waiting for a place.
  open_session(std::chrono::milliseconds(1000));
  Reply cached = call("GET", "/api/v1/landmarks");
  EXPECT_EQ(cached.status, 200u);
  EXPECT_EQ(cached.body, R"([{"id":"L1"}])");
  EXPECT_FALSE(cached.header("x-brelmor-cache").empty());
  EXPECT_EQ(call("GET", "/api/v1/bubbles").status, 503u);
  // The server surely never had the write: it waits in the queue.
  Reply write = call("POST", "/api/v1/zones", R"({"id":"Z7"})");
  EXPECT_EQ(write.status, 202u);
  EXPECT_EQ(rows("relay_outbox"), "1");

  server_.release("zones");
  for (auto& r : readers) EXPECT_EQ(r->read().status, 200u);
  // None of them ever reached the server; the write goes out once, with the
  // queue (the program's own drain, every ten seconds, may come first).
  EXPECT_TRUE(drain().ok());
  EXPECT_EQ(rows("relay_outbox"), "0");
  std::vector<std::string> expected(kRelayPlaces, "GET /api/v1/zones");
  expected.push_back("POST /api/v1/zones");
  EXPECT_EQ(received(), expected);
}

// Every place is taken by calls the server holds past their limit: each
// frees its place at its deadline, a moment before the deadline of the call
// waiting behind it, which would then have almost none of its limit left.
// The call waiting goes out after the held ones by however long they took
// to reach the server, which a busy machine stretches: its latest start
// must still come before their deadlines, so the limit is a long one.
TEST_F(RelayOnline, ACallWhosePlaceWouldComeWithLessThanAThirdOfItsLimitLeftEndsAsNeverSent) {
  struct Case {
    const char* name;
    std::vector<std::string> taking;  // the held calls that take every place
    std::string method, target, body;
    unsigned status;  // the answer of a call never sent
  };
  std::vector<std::string> tiles_taking;
  for (size_t i = 0; i < http::remote_call_places(http::RemoteCallKind::tiles); ++i)
    tiles_taking.push_back("/api/v1/tiles/osm/4/" + std::to_string(i) + "/1");
  const std::vector<std::string> reads_taking(kRelayPlaces, "/api/v1/zones");
  const Case cases[] = {
      {"read", reads_taking, "GET", "/api/v1/landmarks", "", 503},
      {"queueable write", reads_taking, "POST", "/api/v1/zones", R"({"id":"Z-TARD"})", 202},
      {"tile", tiles_taking, "GET", "/api/v1/tiles/osm/4/9/1", "", 204},
  };
  // The held calls have a third of it, four seconds, to reach the server.
  open_session(std::chrono::seconds(12));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_log();
    for (const std::string& path : std::set<std::string>(c.taking.begin(), c.taking.end())) hold(path, "taken");
    // Were the write sent, the server would keep it past its limit.
    hold("/api/v1/zones", "write", "POST");
    std::vector<std::unique_ptr<RawClient>> taking;
    for (const std::string& path : c.taking) taking.push_back(std::move(callers(path, 1).front()));
    ASSERT_TRUE(server_.wait_held("taken", c.taking.size(), std::chrono::seconds(30)));

    EXPECT_EQ(call(c.method, c.target, c.body).status, c.status);
    const std::vector<std::string> got = received();
    if (c.method == "GET") EXPECT_EQ(std::count(got.begin(), got.end(), c.method + " " + c.target), 0);
    // The write waits in the queue, its row kept while the server holds any
    // drain of it.
    if (c.status == 202) EXPECT_EQ(rows("relay_outbox"), "1");
    server_.clear_scripts();
    server_.release();
    for (auto& t : taking) t->read();
    if (c.status == 202) {
      // It reaches the server once, from the drain.
      EXPECT_TRUE(drain().ok());
      EXPECT_EQ(rows("relay_outbox"), "0");
      const std::vector<std::string> after = received();
      EXPECT_EQ(std::count(after.begin(), after.end(), "POST /api/v1/zones"), 1);
    }
  }
}

// The drain's first row is held by the server with a limit far beyond the
// writes' own: each write stops waiting for its turn in time, and none
// overtakes another.
TEST_F(RelayOnline, WritesBehindAHeldDrainAreQueuedWithinTheirLimitAndReachTheServerInOrder) {
  open_session(std::chrono::seconds(120));
  server_.down();
  ASSERT_EQ(call("POST", "/api/v1/zones", R"({"id":"R"})").status, 202u);
  hold("/api/v1/zones", "drain", "POST");
  server_.up();
  auto drained = std::async(std::launch::async, [this] { return drain(); });
  ASSERT_TRUE(server_.wait_held("drain", 1, std::chrono::seconds(30)));

  open_session(std::chrono::seconds(3));
  for (const char* id : {"W1", "W2", "W3"}) {
    Reply r = call("POST", "/api/v1/zones", std::string(R"({"id":")") + id + "\"}");
    EXPECT_EQ(r.status, 202u) << id;
    EXPECT_EQ(r.header("x-brelmor-queued"), "1") << id;
  }
  // Answered while the drain's row was still held, never let go.
  EXPECT_EQ(server_.held("drain"), 1u);
  EXPECT_EQ(rows("relay_outbox"), "4");

  server_.clear_scripts();
  server_.release("drain");
  EXPECT_TRUE(drained.get().ok());
  EXPECT_EQ(rows("relay_outbox"), "0");
  std::vector<std::string> bodies;
  for (const auto& e : server_.log())
    if (e.kind == "http" && e.method == "POST" && e.target == "/api/v1/zones") bodies.push_back(e.body);
  EXPECT_EQ(bodies, (std::vector<std::string>{R"({"id":"R"})", R"({"id":"W1"})", R"({"id":"W2"})",
                                              R"({"id":"W3"})"}));
}

// A write that waited for a place, for its turn behind a slow write, or
// behind the drain, and that the server then takes as long to answer: once
// sent, it has a whole limit, so its answer is not cut short, and the write
// is never answered as lost while the server applies it. One whose wait
// ran past two thirds of its limit (a very busy machine) is queued instead,
// and reaches the server once all the same. What it waits behind is made
// with a long limit, so that a busy machine slow to send it cannot end it.
TEST_F(RelayOnline, AWriteThatWaitedHasItsWholeLimitOnceSent) {
  // Every answer of the server, to whatever came before and to the write
  // itself: six tenths of the write's limit, more than a write that waited
  // as long would have left of it.
  constexpr unsigned kSlowMs = 3600;
  enum class Behind { places, slow_write, drain };
  struct Case {
    const char* name;
    Behind behind;
  };
  const Case cases[] = {{"for its place", Behind::places},
                        {"for its turn behind a slow write", Behind::slow_write},
                        {"behind the drain", Behind::drain}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_log();
    std::vector<std::unique_ptr<RawClient>> readers;
    std::future<Reply> first;
    std::future<Status> drained;
    slow("POST", "/api/v1/zones", kSlowMs);
    open_session(std::chrono::seconds(60));
    switch (c.behind) {
      case Behind::places:
        slow("GET", "/api/v1/landmarks", kSlowMs);
        readers = callers("/api/v1/landmarks", kRelayPlaces);
        ASSERT_TRUE(arrived("GET /api/v1/landmarks", kRelayPlaces));
        break;
      case Behind::slow_write:
        first = std::async(std::launch::async, [this] { return call("POST", "/api/v1/zones", R"({"id":"W0"})"); });
        break;
      case Behind::drain:
        server_.down();
        ASSERT_EQ(call("POST", "/api/v1/zones", R"({"id":"Q0"})").status, 202u);
        server_.up();
        drained = std::async(std::launch::async, [this] { return drain(); });
        break;
    }
    // What it waits behind has reached the server before it is made.
    if (c.behind != Behind::places) ASSERT_TRUE(arrived("POST /api/v1/zones", 1));
    open_session(std::chrono::seconds(6));

    const std::string body = std::string(R"({"id":"W-)") + std::to_string(static_cast<int>(c.behind)) + R"("})";
    const Reply r = call("POST", "/api/v1/zones", body);
    EXPECT_TRUE(r.status == 201u || r.status == 202u) << r.status << " " << r.body;

    for (auto& reader : readers) EXPECT_EQ(reader->read().status, 200u);
    if (first.valid()) EXPECT_EQ(first.get().status, 201u);
    if (drained.valid()) EXPECT_TRUE(drained.get().ok());
    server_.clear_scripts();
    if (r.status == 202u) EXPECT_TRUE(drain().ok());
    EXPECT_EQ(rows("relay_outbox"), "0");
    size_t at_server = 0;
    for (const auto& e : server_.log()) at_server += e.kind == "http" && e.method == "POST" && e.body == body;
    EXPECT_EQ(at_server, 1u);
  }
}

TEST_F(RelayOnline, AReadWhoseCallerLeftIsGivenUpAndNotCached) {
  hold("/api/v1/zones", "zones");
  auto caller = callers("/api/v1/zones", 1);
  ASSERT_TRUE(server_.wait_held("zones", 1, std::chrono::seconds(30)));
  caller.clear();
  EXPECT_TRUE(abandoned("GET", "/api/v1/zones"));
  server_.release("zones");
  cache_written();
  EXPECT_EQ(rows("relay_cache"), "0");
}

TEST_F(RelayOnline, AWriteWhoseCallerLeftIsNotQueued) {
  hold("/api/v1/zones", "write", "POST");
  auto caller = std::make_unique<RawClient>(client_->address.port());
  caller->send(request(*client_, "POST", "/api/v1/zones", "Content-Type: application/json\r\n", R"({"id":"Z9"})"));
  ASSERT_TRUE(server_.wait_held("write", 1, std::chrono::seconds(30)));
  caller.reset();
  EXPECT_TRUE(abandoned("POST", "/api/v1/zones"));
  // The write's turn was given back: the next one goes straight out.
  server_.clear_scripts();
  EXPECT_EQ(call("POST", "/api/v1/zones", R"({"id":"Z10"})").status, 201u);
  EXPECT_EQ(rows("relay_outbox"), "0");
}

TEST_F(RelayOnline, AnInterimStatusAsTheLastAnswerIsABadGateway) {
  // The test COP server closes the connection after an interim answer: no
  // wait for the limit, which stays a long one so that the write's turn
  // always comes in time on a busy machine.
  for (unsigned status : {101u, 100u}) {
    for (const char* method : {"GET", "POST"}) {
      answer(1, status);
      Reply r = call(method, "/api/v1/zones", std::string_view(method) == "POST" ? R"({"id":"Z1"})" : "");
      EXPECT_EQ(r.status, 502u) << status << " " << method;
      EXPECT_EQ(r.body, R"({"error":"Réponse du serveur COP illisible : statut )" + std::to_string(status) + ".\"}")
          << status << " " << method;
    }
  }
  cache_written();
  EXPECT_EQ(rows("relay_cache"), "0");
  EXPECT_EQ(rows("relay_outbox"), "0");
}

TEST_F(RelayOnline, ASuccessfulGetIsCachedAndOtherStatusesPassThrough) {
  server_.set_store("relay/zones/Z1", R"({"id":"Z1"})");
  Reply r = call("GET", "/api/v1/zones?a=1");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"([{"id":"Z1"}])");
  EXPECT_EQ(r.header("x-brelmor-cache"), "<absent>");
  EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
  cache_written();
  EXPECT_EQ(scalar(db(), "SELECT key || ' ' || content_type || ' ' || CAST(body AS TEXT) FROM relay_cache"),
            R"(/api/v1/zones?a=1 application/json [{"id":"Z1"}])");

  for (unsigned status : {304u, 404u, 500u}) {
    answer(1, status, status == 304 ? "" : "non", "/api/v1/landmarks");
    Reply passed = call("GET", "/api/v1/landmarks");
    EXPECT_EQ(passed.status, status);
    if (status != 304) {
      EXPECT_EQ(passed.body, "non");
    }
  }
  answer(1, 200, "", "/api/v1/missions");
  Reply head = call("HEAD", "/api/v1/missions");
  EXPECT_EQ(head.status, 200u);
  cache_written();
  EXPECT_EQ(rows("relay_cache"), "1");

  EXPECT_EQ(call("POST", "/api/v1/zones", R"({"id":"Z2"})").status, 201u);
  answer(1, 503, "plein");
  EXPECT_EQ(call("POST", "/api/v1/zones", R"({"id":"Z3"})").status, 503u);
  cache_written();
  EXPECT_EQ(rows("relay_cache"), "1");
  EXPECT_EQ(rows("relay_outbox"), "0");
  const std::vector<std::string> expected = {
      "GET /api/v1/zones?a=1",  "GET /api/v1/landmarks", "GET /api/v1/landmarks", "GET /api/v1/landmarks",
      "HEAD /api/v1/missions", "POST /api/v1/zones",    "POST /api/v1/zones"};
  EXPECT_EQ(received(), expected);
}

TEST_F(RelayOnline, TheAnswerDoesNotWaitForTheCacheWrite) {
  server_.set_store("relay/zones/Z1", R"({"id":"Z1"})");
  {
    // While the store's write turn is held here, the cache write waits for
    // it; the page's answer does not.
    auto turn = db().acquire_writer();
    ASSERT_TRUE(turn);
    answer(0, 200, "grille", "/api/v1/weather/grid");
    EXPECT_EQ(call("GET", "/api/v1/weather/grid?bbox=1").status, 200u);
    Reply r = call("GET", "/api/v1/zones");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"([{"id":"Z1"}])");
    // The link drops before the copies are written: an offline read still
    // gets the answer that came, with the time it came.
    server_.down();
    Reply offline = call("GET", "/api/v1/zones");
    EXPECT_EQ(offline.status, 200u);
    EXPECT_EQ(offline.body, R"([{"id":"Z1"}])");
    EXPECT_TRUE(offline.header("x-brelmor-cache").ends_with("+00:00")) << offline.header("x-brelmor-cache");
    EXPECT_EQ(call("GET", "/api/v1/zones?b=2").status, 503u);
    // Another box of the weather grid: the newest grid that came serves.
    EXPECT_EQ(call("GET", "/api/v1/weather/grid?bbox=2").body, "grille");
    EXPECT_EQ(rows("relay_cache"), "0");
  }
  cache_written();
  EXPECT_EQ(scalar(db(), "SELECT group_concat(key || ' ' || CAST(body AS TEXT), ', ') FROM relay_cache"),
            R"(/api/v1/weather/grid?bbox=1 grille, /api/v1/zones [{"id":"Z1"}])");
}

TEST_F(RelayOnline, OnlyTheBearerAndTheContentTypeGoToTheServer) {
  server_.set_store("relay_echo", "1");
  RawClient c(client_->address.port());
  c.send(request(*client_, "PUT", "/api/v1/landmarks/L1?v=2",
                 "Content-Type: text/x-mine\r\nX-Secret: s\r\nCookie: brelmor_session=abc\r\nAccept: text/html\r\n",
                 "corps"));
  Reply r = c.read();
  EXPECT_EQ(r.status, 200u);
  EXPECT_NE(r.body.find(R"("body":"corps")"), std::string::npos) << r.body;
  const std::vector<fake::LogEntry> log = server_.log();
  ASSERT_FALSE(log.empty());
  const fake::LogEntry& e = log.back();
  EXPECT_EQ(e.method, "PUT");
  EXPECT_EQ(e.target, "/api/v1/landmarks/L1?v=2");
  std::map<std::string, std::string> seen;
  for (auto [name, value] : e.headers) {
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    seen[name] = value;
  }
  EXPECT_EQ(seen["authorization"], "Bearer " + fake::default_account().token);
  EXPECT_EQ(seen["content-type"], "text/x-mine");
  for (const char* never : {"x-secret", "cookie", "x-brelmor-token", "expect"}) EXPECT_EQ(seen.count(never), 0u) << never;
  for (const auto& [name, value] : seen)
    EXPECT_TRUE(name == "authorization" || name == "content-type" || name == "host" || name == "content-length" ||
                name == "accept")
        << name;
  if (seen.count("accept")) {
    EXPECT_NE(seen["accept"], "text/html");
  }
}

TEST_F(RelayOnline, ABodyOfEightMebibytesReachesTheServerWhole) {
  // The time limit is not what this shows, and moving 8 MiB through a debug
  // build on a loaded machine can take longer than the program's own.
  open_session(std::chrono::seconds(120));
  server_.set_store("relay_echo", "1");
  const std::string body(http::kRelayBodyLimit, 'z');
  RawClient c(client_->address.port());
  c.send(request(*client_, "POST", "/api/v1/zones", "Content-Type: application/octet-stream\r\n", body));
  Reply r = c.read();
  EXPECT_EQ(r.status, 200u);
  EXPECT_NE(r.body.find(R"("body_length":8388608)"), std::string::npos) << r.body.substr(0, 200);
}

TEST_F(RelayOnline, WithTheServerDownReadsComeFromTheCacheAndWritesWait) {
  server_.set_store("relay/landmarks/L1", R"({"id":"L1"})");
  ASSERT_EQ(call("GET", "/api/v1/landmarks").status, 200u);
  server_.down();
  Reply cached = call("GET", "/api/v1/landmarks");
  EXPECT_EQ(cached.status, 200u);
  EXPECT_EQ(cached.body, R"([{"id":"L1"})" "]");
  EXPECT_TRUE(cached.header("x-brelmor-cache").ends_with("+00:00"));
  Reply none = call("GET", "/api/v1/missions");
  EXPECT_EQ(none.status, 503u);
  EXPECT_TRUE(none.body.starts_with(R"({"error":"Liaison COP hors ligne et aucune copie locale ()")) << none.body;
  EXPECT_EQ(call("POST", "/api/v1/zones?x=1", R"({"id":"Z1"})").status, 202u);
  EXPECT_EQ(call("POST", "/api/v1/missions/briefing", "{}").status, 503u);
  EXPECT_EQ(scalar(db(), "SELECT path FROM relay_outbox"), "/api/v1/zones?x=1");
}

TEST_F(RelayOnline, AWriteWhoseAnswerNeverCameIs504AndNotQueued) {
  // A stalled answer ends at the limit: a short one, yet long enough for
  // the write's turn (a read of the store) to come within two thirds of it
  // on a busy machine.
  open_session(std::chrono::seconds(6));
  for (fake::Action action : {fake::Action::stall, fake::Action::reset}) {
    fake::Script s;
    s.path = "/api/v1/zones";
    s.action = action;
    server_.script(s);
    Reply r = call("POST", "/api/v1/zones", R"({"id":"Z1"})");
    EXPECT_EQ(r.status, 504u);
    EXPECT_EQ(r.body,
              R"({"error":"Réponse du serveur COP non reçue : l'écriture n'a pas été mise en attente."})");
    server_.clear_scripts();
  }
  EXPECT_EQ(rows("relay_outbox"), "0");
}

// A queued write whose answer never came may have reached the server or
// not: it stays queued and goes again at the next drain, a repeat being
// better than a loss.
TEST_F(RelayOnline, AQueuedRowWhoseAnswerNeverCameStaysAndGoesAgainAtTheNextDrain) {
  for (fake::Action action : {fake::Action::stall, fake::Action::reset}) {
    SCOPED_TRACE(action == fake::Action::stall ? "stall" : "reset");
    server_.down();
    ASSERT_EQ(call("POST", "/api/v1/zones", R"({"id":"Q1"})").status, 202u);
    // Scripted before the server is back: the program's own drain may run
    // as soon as it is, and every try of the row must meet the script (a
    // request reset on a reused connection is sent again at once by the
    // transfer library, on a fresh one).
    fake::Script s;
    s.path = "/api/v1/zones";
    s.action = action;
    s.nth = 0;
    server_.script(s);
    server_.clear_log();
    server_.up();
    // The limit is what the stall shows: a short one.
    open_session(std::chrono::milliseconds(1500));
    EXPECT_FALSE(drain().ok());
    EXPECT_EQ(scalar(db(), "SELECT CAST(body AS TEXT) FROM relay_outbox"), R"({"id":"Q1"})");
    EXPECT_EQ(call("GET", "/api/relay/status").body, R"({"last_reject":null,"pending":1})");

    // The next drain delivers it (on a limit that a loaded machine meets).
    server_.clear_scripts();
    open_session(std::chrono::seconds(120));
    EXPECT_TRUE(drain().ok());
    EXPECT_EQ(rows("relay_outbox"), "0");
    std::vector<std::string> bodies;
    for (const auto& e : server_.log())
      if (e.kind == "http" && e.target == "/api/v1/zones") bodies.push_back(e.body);
    // Sent (once or more: the program's own drain may have tried it too),
    // then again.
    EXPECT_GE(bodies.size(), 2u) << "sent, then sent again";
    EXPECT_EQ(bodies, std::vector<std::string>(bodies.size(), R"({"id":"Q1"})"));
  }
}

TEST_F(RelayOnline, TheDrainSettlesEachAnswerAsItsStatusSays) {
  server_.down();
  for (const char* id : {"A", "B", "C"}) call("POST", "/api/v1/zones", std::string(R"({"id":")") + id + "\"}");
  ASSERT_EQ(rows("relay_outbox"), "3");
  server_.up();

  // 201, 404 and 200: all leave, the refusal is recorded.
  // Each script takes the first request that no earlier one took.
  answer(1, 201);
  answer(1, 404, "zone inconnue");
  answer(1, 200);
  EXPECT_TRUE(drain().ok());
  EXPECT_EQ(rows("relay_outbox"), "0");
  EXPECT_EQ(call("GET", "/api/relay/status").body,
            R"({"last_reject":"POST /api/v1/zones refusée (404) : zone inconnue","pending":0})");
  server_.clear_scripts();

  // 200 then 503: the first leaves, the others stay in order.
  server_.down();
  for (const char* id : {"D", "E", "F"}) call("POST", "/api/v1/zones", std::string(R"({"id":")") + id + "\"}");
  server_.up();
  answer(1, 200);
  answer(1, 503);
  auto failed = drain();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().full(), "serveur COP en erreur (503 Service Unavailable)");
  EXPECT_EQ(scalar(db(), "SELECT group_concat(CAST(body AS TEXT), ' ') FROM (SELECT body FROM relay_outbox ORDER BY seq)"),
            R"({"id":"E"} {"id":"F"})");
  server_.clear_scripts();

  // 401, 408 and 429 keep the row; a long accented refusal is cut at 300 characters.
  for (unsigned status : {401u, 408u, 429u}) {
    answer(1, status);
    EXPECT_FALSE(drain().ok()) << status;
    EXPECT_EQ(rows("relay_outbox"), "2") << status;
    server_.clear_scripts();
  }
  std::string accents;
  for (int i = 0; i < 1000; ++i) accents += "\xC3\xA9";
  answer(1, 422, accents);
  answer(1, 503);
  EXPECT_FALSE(drain().ok());
  std::string cut;
  for (int i = 0; i < 300; ++i) cut += "\xC3\xA9";
  EXPECT_EQ(call("GET", "/api/relay/status").body,
            "{\"last_reject\":\"POST /api/v1/zones refusée (422) : " + cut + "\",\"pending\":1}");
  server_.clear_scripts();
  answer(1, 400, std::string("\xFF", 1));
  EXPECT_TRUE(drain().ok());
  EXPECT_EQ(call("GET", "/api/relay/status").body,
            "{\"last_reject\":\"POST /api/v1/zones refusée (400) : \xEF\xBF\xBD\",\"pending\":0}");
  EXPECT_EQ(call("DELETE", "/api/relay/status").status, 204u);
  EXPECT_EQ(call("GET", "/api/relay/status").body, R"({"last_reject":null,"pending":0})");
}

TEST_F(RelayOnline, ARefusalThatEchoesTheTokenIsRecordedAndLoggedWithoutIt) {
  testing::LogCapture::install();
  struct Uninstall {
    ~Uninstall() { testing::LogCapture::uninstall(); }
  } uninstall;
  const std::string token = fake::default_account().token;
  const std::string encoded = http::percent_encode(token);
  const std::string forged = "\n2026-03-01T08:05:09.000250Z ERROR brelmor_client::relay: ligne forgée";
  server_.down();
  call("POST", "/api/v1/zones", R"({"id":"A"})");
  server_.up();
  answer(1, 422, "jeton " + token + " /ws?token=" + encoded + forged);
  EXPECT_TRUE(drain().ok());
  EXPECT_EQ(call("GET", "/api/relay/status").body,
            R"({"last_reject":"POST /api/v1/zones refusée (422) : jeton *** /ws?token=***\n2026-03-01T08:05:09.000250Z )"
            R"(ERROR brelmor_client::relay: ligne forgée","pending":0})");
  bool refusal_logged = false;
  for (const std::string& line : testing::LogCapture::logged()) {
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find(encoded), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    refusal_logged |= line.ends_with(
        "Saisie hors ligne refusée (422 Unprocessable Entity) : POST /api/v1/zones jeton *** /ws?token=***"
        "\\n2026-03-01T08:05:09.000250Z ERROR brelmor_client::relay: ligne forgée\n");
  }
  EXPECT_TRUE(refusal_logged);
}

TEST_F(RelayOnline, AQueuedRowWithABadMethodStopsTheDrainInFrench) {
  exec(db(),
       "INSERT INTO relay_outbox (method, path, content_type, body, created_at) VALUES "
       "('PO ST', '/api/v1/zones', NULL, x'', '2026-01-01T00:00:00+00:00')");
  auto failed = drain();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().full(), "méthode HTTP invalide");
  EXPECT_EQ(rows("relay_outbox"), "1");
  EXPECT_TRUE(received().empty());
}

TEST_F(RelayOnline, ANewWriteGoesOutAfterTheWaitingOnes) {
  server_.down();
  for (const char* id : {"A", "B"}) call("POST", "/api/v1/zones", std::string(R"({"id":")") + id + "\"}");
  server_.up();
  server_.clear_log();
  EXPECT_EQ(call("POST", "/api/v1/zones", R"({"id":"C"})").status, 201u);
  std::vector<std::string> bodies;
  for (const auto& e : server_.log())
    if (e.kind == "http") bodies.push_back(e.body);
  EXPECT_EQ(bodies, (std::vector<std::string>{R"({"id":"A"})", R"({"id":"B"})", R"({"id":"C"})"}));
  EXPECT_EQ(rows("relay_outbox"), "0");

  // When the first waiting one fails, the new write waits behind it.
  server_.down();
  call("POST", "/api/v1/zones", R"({"id":"D"})");
  server_.up();
  answer(1, 503);
  Reply r = call("POST", "/api/v1/zones", R"({"id":"E"})");
  EXPECT_EQ(r.status, 202u);
  EXPECT_EQ(r.header("x-brelmor-queued"), "1");
  EXPECT_EQ(rows("relay_outbox"), "2");
}

TEST_F(RelayOnline, FiveHundredAndOneKeysLeaveFiveHundredRows) {
  for (int i = 0; i <= 500; ++i) ASSERT_EQ(call("GET", "/api/v1/weather/grid?i=" + std::to_string(i)).status, 200u);
  cache_written();
  EXPECT_EQ(rows("relay_cache"), "500");
  EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM relay_cache WHERE key = '/api/v1/weather/grid?i=500'"), "1");
}

TEST_F(RelayOnline, AnAnswerWrittenLateIsWrittenOnlyForItsOwnSessionAndNeverAfterAReset) {
  server_.set_store("relay/zones/Z1", R"({"id":"Z1"})");
  relay::AnswerCache& answers = *state().relay_answers;
  // While the store's write turn is held here, the cache write of an answer
  // that came is under way and waits for it.
  std::optional<store::DbPool::Lease> turn;
  auto hold_turn = [&] {
    auto taken = db().acquire_writer();
    ASSERT_TRUE(taken);
    turn.emplace(std::move(*taken));
  };

  // Another account logs in meanwhile: the first one's answer is neither
  // served to it nor written.
  hold_turn();
  ASSERT_EQ(call("GET", "/api/v1/zones").status, 200u);
  server_.down();
  EXPECT_EQ(call("GET", "/api/v1/zones").status, 200u) << "the answer that came serves its own session";
  open_session(http::kRemoteRequestTimeout);
  EXPECT_EQ(call("GET", "/api/v1/zones").status, 503u) << "never the former session's answer";
  turn.reset();
  cache_written();
  EXPECT_EQ(rows("relay_cache"), "0");
  EXPECT_EQ(call("GET", "/api/v1/zones").status, 503u);

  // The same session, and a reset comes while the write waits: it is
  // dropped, and cannot land after the reset.
  server_.up();
  hold_turn();
  ASSERT_EQ(call("GET", "/api/v1/zones").status, 200u);
  server_.down();
  const uint64_t before = answers.generation();
  auto done = boost::asio::co_spawn(pool_.context(), sync::reset_local_caches(state(), sync::CacheReset::bubble),
                                    boost::asio::use_future);
  // The turn is given back once the reset has begun.
  ASSERT_TRUE(testing::wait_until([&] { return answers.generation() != before; }));
  EXPECT_EQ(call("GET", "/api/v1/zones").status, 503u) << "the reset dropped it";
  turn.reset();
  EXPECT_TRUE(done.get().ok());
  cache_written();
  EXPECT_EQ(rows("relay_cache"), "0");
  Reply r = call("GET", "/api/v1/zones");
  EXPECT_EQ(r.status, 503u);
  EXPECT_TRUE(r.body.starts_with(R"({"error":"Liaison COP hors ligne et aucune copie locale ()")) << r.body;
}

TEST_F(RelayOnline, AReadAnsweredAfterACacheResetIsNotKept) {
  server_.set_store("relay/zones/Z1", R"({"id":"Z1"})");
  // The server answers the read only once the reset is done: after a new
  // picture, and after another account logged in.
  const struct {
    sync::CacheReset reason;
    bool new_session;
  } cases[] = {{sync::CacheReset::bubble, false}, {sync::CacheReset::account_change, true}};
  for (const auto& c : cases) {
    const std::string key = "/api/v1/zones?reset=" + std::to_string(static_cast<int>(c.reason));
    fake::Script held;
    held.path = "/api/v1/zones";
    held.action = fake::Action::hold;
    held.hold = "lecture";
    server_.script(held);
    auto read = std::async(std::launch::async, [&] { return call("GET", key); });
    ASSERT_TRUE(server_.wait_held("lecture", 1, std::chrono::seconds(30)));
    if (c.new_session) open_session(http::kRemoteRequestTimeout);
    ASSERT_TRUE(reset(c.reason).ok());
    server_.release("lecture");
    Reply r = read.get();
    EXPECT_EQ(r.status, 200u) << "the page has its answer";
    EXPECT_EQ(r.body, R"([{"id":"Z1"}])");
    cache_written();
    EXPECT_EQ(rows("relay_cache"), "0") << key;
    server_.down();
    EXPECT_EQ(call("GET", key).status, 503u) << key;
    server_.up();
  }
}

TEST_F(RelayOnline, AHotAnswerIsWhatTheStoreHoldsAndFollowsItsChanges) {
  server_.set_store("relay/zones/Z1", R"({"id":"Z1"})");
  ASSERT_EQ(call("GET", "/api/v1/zones").status, 200u);
  cache_written();
  // A row the program did not write: read from the store once, then held.
  exec(db(), "INSERT INTO relay_cache VALUES ('/api/v1/landmarks', 'text/x-mine', CAST('repère' AS BLOB), "
             "'2020-01-02T03:04:05.123456+00:00')");
  server_.down();
  for (const char* key : {"/api/v1/zones", "/api/v1/landmarks"}) {
    for (int read = 0; read < 3; ++read) {
      Reply r = call("GET", key);
      EXPECT_EQ(r.status, 200u) << key;
      EXPECT_EQ(served(r), row(key)) << key << " read " << read;
      EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
      EXPECT_EQ(r.header("content-security-policy"), "sandbox");
    }
  }

  // A newer answer takes the row's place, and the copy's.
  server_.up();
  server_.set_store("relay/zones/Z2", R"({"id":"Z2"})");
  ASSERT_EQ(call("GET", "/api/v1/zones").status, 200u);
  cache_written();
  server_.down();
  Reply newer = call("GET", "/api/v1/zones");
  EXPECT_NE(newer.body.find("Z2"), std::string::npos) << newer.body;
  EXPECT_EQ(served(newer), row("/api/v1/zones"));

  // After a reset nothing is served, from the store or from memory.
  ASSERT_TRUE(reset(sync::CacheReset::bubble).ok());
  for (const char* key : {"/api/v1/zones", "/api/v1/landmarks"}) EXPECT_EQ(call("GET", key).status, 503u) << key;
}

TEST_F(RelayOnline, PastTheByteBoundTheOldestAnswersLeaveStoreAndMemoryAndAHugeOneIsNotKept) {
  // Many large transfers: a limit of the test's own, that a loaded machine
  // meets, rather than the program's.
  open_session(std::chrono::minutes(2));
  server_.set_store("relay/zones/Z1", R"({"id":"Z1"})");
  ASSERT_EQ(call("GET", "/api/v1/zones").status, 200u);
  cache_written();
  // Answers of the largest size kept come after it, 256 MiB in all: the bound.
  const std::string big(store::kRelayCacheAnswerLimit, 'g');
  const int fill = static_cast<int>(store::kRelayCacheByteCapacity / static_cast<int64_t>(big.size()));
  for (int i = 0; i < fill; ++i) {
    answer(1, 200, big, "/api/v1/weather/grid");
    Reply r = call("GET", "/api/v1/weather/grid?i=" + std::to_string(i));
    ASSERT_EQ(r.status, 200u);
    ASSERT_EQ(r.body.size(), big.size());
  }
  // One byte over the answer limit: passed on whole, not kept.
  answer(1, 200, big + "+", "/api/v1/weather/grid");
  Reply huge = call("GET", "/api/v1/weather/grid?i=huge");
  EXPECT_EQ(huge.status, 200u);
  EXPECT_EQ(huge.body.size(), big.size() + 1);
  cache_written();
  EXPECT_EQ(rows("relay_cache"), std::to_string(fill));
  EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM relay_cache WHERE key IN ('/api/v1/zones', '/api/v1/weather/grid?i=huge')"),
            "0");
  server_.down();
  EXPECT_EQ(call("GET", "/api/v1/zones").status, 503u) << "its copy in memory went with its row";
  EXPECT_EQ(call("GET", "/api/v1/weather/grid?i=" + std::to_string(fill - 1)).body.size(), big.size());
}

TEST_F(RelayOnline, ARefusalIsRecordedOnlyWithItsRowDeleted) {
  server_.down();
  ASSERT_EQ(call("POST", "/api/v1/zones", R"({"id":"A"})").status, 202u);
  server_.up();
  // The delete fails: the refusal is not recorded either, and the row is
  // sent again by the next drain.
  exec(db(), "CREATE TRIGGER keep_row BEFORE DELETE ON relay_outbox BEGIN SELECT RAISE(ABORT, 'ligne gardée'); END");
  answer(1, 404, "zone inconnue");
  auto failed = drain();
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().full().find("ligne gardée"), std::string::npos) << failed.error().full();
  EXPECT_EQ(call("GET", "/api/relay/status").body, R"({"last_reject":null,"pending":1})");

  exec(db(), "DROP TRIGGER keep_row");
  answer(1, 404, "zone inconnue");
  EXPECT_TRUE(drain().ok());
  EXPECT_EQ(call("GET", "/api/relay/status").body,
            R"({"last_reject":"POST /api/v1/zones refusée (404) : zone inconnue","pending":0})");
  EXPECT_EQ(received(), (std::vector<std::string>{"POST /api/v1/zones", "POST /api/v1/zones"}));
}

}  // namespace
}  // namespace brelmor::client
