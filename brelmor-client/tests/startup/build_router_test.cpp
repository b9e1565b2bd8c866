// The routes of a real client, over real loopback sockets.
#include "brelmor/client/build_router.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "brelmor/client/store/outbox.h"
#include "brelmor/client/ui/embedded_assets.h"
#include "http/raw_client.h"
#include "startup/client_fixture.h"
#include "wait_until.h"

namespace brelmor::client {
namespace {

using testing::RawClient;
using testing::Reply;

// Starts a fresh client for each test and talks to it over its loopback port. Tests reach into the
// same AppState the routes read, so they can set a status directly and then look for it in the
// next reply.
class Routes : public testing::ClientFixture {
 protected:
  void SetUp() override {
    // No acquisition: the sensor status stays as the start-up made it. No
    // COP link either: the sync status and the reconnect signal are the
    // tests' own once the link shows disabled.
    start_without_sources(client_, true);
    // Changing the status before start-up has written its own value could let that write replace
    // the test's. A fatal failure here also keeps the test body from running.
    ASSERT_TRUE(testing::wait_until([&] { return state().sync_status->get().link == LinkState::disabled; }));
  }
  // Requests built here pass the guard; the guard's own test writes its headers by hand instead.
  // Anything in extra must be whole header lines, each with its CRLF.
  std::string req(std::string_view method, std::string_view target, std::string extra = "",
                  std::string_view body = {}) const {
    return request(*client_, method, target, std::move(extra), body);
  }
  unsigned short port() const { return client_->address.port(); }
  AppState& state() { return client_->state; }

  // Empty until SetUp has run; the helpers above dereference it without asking.
  std::optional<StartedClient> client_;
};

TEST_F(Routes, HealthOnBothPathsIsTheFourMembersWithThePlusZeroOffset) {
  RawClient c(port());
  // The fraction of a second is either absent or has exactly 3, 6 or 9 digits: .120 matches, .12
  // does not. The offset must be spelt +00:00, so a Z fails, and the version is literal and has to
  // follow the client's.
  const std::regex health(
      R"(\{"service":"brelmor-client","status":"ok","timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00","version":"1\.7\.2"\})");
  for (const char* path : {"/health", "/api/health"}) {
    c.send(req("GET", path));
    Reply r = c.read();
    EXPECT_EQ(r.status, 200u) << path;
    EXPECT_EQ(r.header("content-type"), "application/json") << path;
    EXPECT_TRUE(std::regex_match(r.body, health)) << path << " " << r.body;
  }
  // Sent last on this connection, because a refused request ends it.
  c.send(req("POST", "/api/health"));
  Reply wrong = c.read();
  EXPECT_EQ(wrong.status, 405u);
  EXPECT_EQ(wrong.header("allow"), "GET,HEAD");
}

TEST_F(Routes, SyncStatusReadsTheSharedStatusAndCountsTheOutbox) {
  RawClient c(port());
  c.send(req("GET", "/api/sync/status"));
  Reply first = c.read();
  EXPECT_EQ(first.status, 200u);
  EXPECT_EQ(first.header("content-type"), "application/json");
  // Compared byte for byte: the members come in alphabetical order, and unset values are written
  // as null rather than left out.
  EXPECT_EQ(first.body,
            R"({"sensors":{"ais_active":false,"gps_fix":false,"last_ais":null,"last_gps":null,"recording":null},)"
            R"("sync":{"last_error":null,"last_sync":null,"link":"disabled","pending_ops":0,"server_version":null}})");

  // 2026-12-15T09:47:41Z, long past: neither sensor is fresh.
  const DateTime old = *DateTime::from_unix(1797328061);
  state().sync_status->write([&](SyncStatus& s) {
    s.link = LinkState::offline;
    s.last_error = "Connexion refusée";
    s.last_sync = old;
    s.server_version = "3.1.0";
    // A decoy: the reply must show 2, the number of operations queued below, and not this 7.
    s.pending_ops = 7;
  });
  state().sensor_status->write([&](SensorStatus& s) {
    // The reply's gps_fix and ais_active are worked out from these times: a fix just now gives
    // true, the old AIS time gives false.
    s.last_gps = DateTime::now();
    s.last_ais = old;
    s.recording = dir_ / "recordings" / "nmea.log";
  });
  int fired = 0;
  ASSERT_TRUE(store::queue_op(*state().db_pool, R"({"op":"a"})", [&] { ++fired; }).ok());
  ASSERT_TRUE(store::queue_op(*state().db_pool, R"({"op":"b"})", [&] { ++fired; }).ok());

  c.send(req("GET", "/api/sync/status"));
  Reply second = c.read();
  EXPECT_EQ(second.status, 200u);
  const std::string recording = (dir_ / "recordings" / "nmea.log").string();
  // A pattern is needed because last_gps holds the moment of the write; the other values are spelt
  // out.
  EXPECT_TRUE(std::regex_match(
      second.body,
      std::regex(R"(\{"sensors":\{"ais_active":false,"gps_fix":true,"last_ais":"2026-12-15T09:47:41Z",)"
                 R"("last_gps":"[0-9T:.-]+Z","recording":")" +
                 recording +
                 R"("\},"sync":\{"last_error":"Connexion refusée","last_sync":"2026-12-15T09:47:41Z",)"
                 R"("link":"offline","pending_ops":2,"server_version":"3\.1\.0"\}\})")))
      << second.body;

  // The count is the one kept in memory: the route never reads the store,
  // so a store that breaks afterwards leaves the answer as it was.
  exec(*state().db_pool, "DROP TABLE outbox");
  c.send(req("GET", "/api/sync/status"));
  Reply third = c.read();
  EXPECT_EQ(third.status, 200u);
  EXPECT_NE(third.body.find(R"("pending_ops":2,)"), std::string::npos) << third.body;
}

TEST_F(Routes, ReconnectLeavesOneWakeUpIgnoresTheBodyAndRefusesGet) {
  RawClient c(port());
  // Starting from no wake-up proves that the one found at the end came from the POSTs.
  EXPECT_FALSE(state().reconnect_notify->pending());
  for (int i = 0; i < 2; ++i) {
    c.send(req("POST", "/api/sync/reconnect", "Content-Type: application/json\r\n", R"({"now":true})"));
    Reply r = c.read();
    EXPECT_EQ(r.status, 202u);
    // The reply helper returns this text for a header that was not sent.
    EXPECT_EQ(r.header("content-type"), "<absent>");
    EXPECT_TRUE(r.body.empty());
  }
  // No link is running to take the wake-up, so it stays stored, and the second POST merges with
  // the first.
  EXPECT_TRUE(state().reconnect_notify->pending());

  c.send(req("GET", "/api/sync/reconnect"));
  Reply get = c.read();
  EXPECT_EQ(get.status, 405u);
  EXPECT_EQ(get.header("allow"), "POST");
}

TEST_F(Routes, EveryBuiltInFileIsServedAsItsBytesWithOnlyItsType) {
  RawClient c(port());
  // With an empty table the loop would check nothing and still pass.
  ASSERT_FALSE(ui::embedded_routes().empty());
  for (const ui::EmbeddedAsset& asset : ui::embedded_routes()) {
    c.send(req("GET", asset.path));
    Reply r = c.read();
    EXPECT_EQ(r.status, 200u) << asset.path;
    EXPECT_EQ(r.body, asset.bytes) << asset.path;
    // No cache, compression or other header: the type and the length only.
    std::vector<std::string> names;
    for (const auto& [name, value] : r.headers) names.push_back(name);
    // The whole list is compared, so an extra, missing or repeated header fails the test.
    EXPECT_EQ(names, (std::vector<std::string>{"content-length", "content-type"})) << asset.path;
    EXPECT_EQ(r.header("content-type"), asset.content_type) << asset.path;
  }
}

TEST_F(Routes, TheRootPageAnswersHeadAndRefusesOtherMethods) {
  const ui::EmbeddedAsset* root = ui::find_asset("/");
  ASSERT_NE(root, nullptr);
  RawClient c(port());
  c.send(req("HEAD", "/"));
  // The argument says that no body follows: a HEAD reply announces the length a GET would have,
  // and a reader that trusted it would wait for bytes that never come.
  Reply head = c.read(true);
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.header("content-length"), std::to_string(root->bytes.size()));
  EXPECT_EQ(head.header("content-type"), "text/html; charset=utf-8");
  EXPECT_TRUE(head.body.empty());

  // The page's second address must give the same bytes as the root.
  c.send(req("GET", "/config"));
  EXPECT_EQ(c.read().body, root->bytes);

  for (const char* method : {"POST", "DELETE", "PUT"}) {
    // Each refusal ends its connection, so every method gets its own.
    RawClient one(port());
    one.send(req(method, "/"));
    Reply r = one.read();
    EXPECT_EQ(r.status, 405u) << method;
    EXPECT_EQ(r.header("allow"), "GET,HEAD") << method;
  }
}

TEST_F(Routes, TheGuardWantsTheSecretOfThisRun) {
  struct Case {
    const char* name;
    std::string header;
    unsigned status;
    const char* body;
  };
  const std::string host = "Host: " + endpoint_text(client_->address) + "\r\n";
  // No route answers /nowhere, so the status tells how far a request got: 403 means the guard
  // stopped it, 404 means it went through to the router. The last case carries the right secret
  // and is still refused, so the host is checked as well as the secret.
  const Case cases[] = {
      {"no secret", host, 403, "Session locale invalide."},
      {"another secret", host + "x-brelmor-token: " + std::string(64, '0') + "\r\n", 403,
       "Session locale invalide."},
      {"the cookie: past the guard, to the 404", host + "Cookie: brelmor_session=" + client_->session_secret + "\r\n",
       404, ""},
      {"foreign host, before any 404", "Host: example.org\r\nx-brelmor-token: " + client_->session_secret + "\r\n",
       403, "Hôte non local refusé."},
  };
  for (const Case& c : cases) {
    RawClient raw(port());
    // Each header text already ends in CRLF, so the one added here forms the blank line that
    // closes the request head.
    raw.send("GET /nowhere HTTP/1.1\r\n" + c.header + "\r\n");
    Reply r = raw.read();
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
  // On a path that exists, the cookie alone is enough, with no token header.
  RawClient raw(port());
  raw.send("GET / HTTP/1.1\r\n" + host + "Cookie: brelmor_session=" + client_->session_secret + "\r\n\r\n");
  EXPECT_EQ(raw.read().status, 200u);
}

}  // namespace
}  // namespace brelmor::client

namespace brelmor::client {
namespace {

// Unnamed namespaces in one source file are the same namespace, so the Routes fixture above is in
// reach here.
TEST_F(Routes, PathsAreExactAndTheQueryIsNotPartOfThem) {
  struct Case {
    const char* method;
    const char* target;
    unsigned status;
    const char* allow;
  };
  // An unknown path gives 404 without an Allow header; a known path with the wrong method gives
  // 405 and lists what it takes. A trailing slash or a change of letter case makes a path unknown,
  // while a query string changes nothing.
  const Case cases[] = {
      {"GET", "/api/health/", 404, "<absent>"},
      {"GET", "/API/health", 404, "<absent>"},
      {"GET", "/health/", 404, "<absent>"},
      {"GET", "/index.html", 404, "<absent>"},
      {"GET", "/api/health?x=1", 200, "<absent>"},
      {"GET", "/static/theme.css?v=2", 200, "<absent>"},
      {"POST", "/api/sync/status", 405, "GET,HEAD"},
      {"DELETE", "/health", 405, "GET,HEAD"},
      {"PUT", "/api/sync/reconnect", 405, "POST"},
      {"HEAD", "/api/sync/status", 200, "<absent>"},
  };
  // Held in an optional so that emplace() can drop the old connection and open a new one in its
  // place.
  std::optional<RawClient> c;
  c.emplace(port());
  for (const Case& k : cases) {
    c->send(req(k.method, k.target));
    // For HEAD the reader must not wait for the announced body.
    Reply r = c->read(std::string_view(k.method) == "HEAD");
    EXPECT_EQ(r.status, k.status) << k.method << " " << k.target;
    EXPECT_EQ(r.header("allow"), k.allow) << k.method << " " << k.target;
    if (k.status == 404) {
      EXPECT_EQ(r.body, "") << k.target;
    }
    // A refused request ends its connection; the next case starts afresh.
    if (k.status >= 400) c.emplace(port());
  }
}

}  // namespace
}  // namespace brelmor::client
