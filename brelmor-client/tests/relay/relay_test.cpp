// The relay of a real client with no session: answers from the cache, the
// queue of writes, the refusals, over real loopback sockets.
#include "brelmor/client/relay/relay.h"

#include <gtest/gtest.h>

#include "brelmor/client/http/route_table.h"
#include "brelmor/client/store/local_store.h"
#include "handlers/api_fixture.h"
#include "wait_until.h"

namespace brelmor::client {
namespace {

using testing::RawClient;
using testing::Reply;

// Starts the client offline before each test, so a test can seed the store through db() and send
// requests at once.
class RelayOffline : public testing::ApiFixture {
 protected:
  // Offline mode: no login is tried, so nothing else touches the store.
  void SetUp() override { start_without_sources(client_, true); }

  // Plants one cached answer directly in the store. The arguments are pasted between single quotes
  // in the SQL text, so they must not contain one.
  void cache(const std::string& key, const std::string& content_type, const std::string& body,
             const std::string& stored_at) {
    // No columns are named, so the values must follow the table's own order. The cast stores the
    // body as bytes rather than text.
    exec(db(), "INSERT INTO relay_cache VALUES ('" + key + "', '" + content_type + "', CAST('" + body +
                   "' AS BLOB), '" + stored_at + "')");
  }
  // The count comes back as text, so tests compare it with "2" and not 2.
  std::string rows(const std::string& table) { return scalar(db(), "SELECT COUNT(*) FROM " + table); }
};

// The stored date must come back unchanged in x-brelmor-cache, which tells the caller how old the
// copy is.
TEST_F(RelayOffline, ACachedGetIsAnsweredFromTheCacheWithItsDate) {
  cache("/api/v1/zones", "application/json", "[1]", "2020-01-02T03:04:05.123+00:00");
  Reply r = call("GET", "/api/v1/zones");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "[1]");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.header("x-brelmor-cache"), "2020-01-02T03:04:05.123+00:00");
  EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(r.header("content-security-policy"), "sandbox");

  // The query is part of the cache key, so the copy stored for the bare path does not answer this
  // request.
  Reply none = call("GET", "/api/v1/zones?other=1");
  EXPECT_EQ(none.status, 503u);
  EXPECT_EQ(none.header("content-type"), "application/json");
  EXPECT_EQ(none.body, R"({"error":"Liaison COP hors ligne et aucune copie locale (aucune session ouverte)."})");
}

TEST_F(RelayOffline, OnlyTheWeatherGridFallsBackToTheNewestGrid) {
  // The two grids differ in date, 01 against 09 seconds, so the fallback has one right choice:
  // "new".
  cache("/api/v1/weather/grid?b=1", "application/json", "old", "2020-01-01T00:00:01+00:00");
  cache("/api/v1/weather/grid?b=2", "application/json", "new", "2020-01-01T00:00:09+00:00");
  // The grid without a query has no fallback.
  EXPECT_EQ(call("GET", "/api/v1/weather/grid").status, 503u);
  // Both rows added here are newer than "new", at 20 and 30 seconds. The request for b=99 must
  // still get "new", which shows that the fallback looks only at grids stored with a query.
  cache("/api/v1/weather/grid", "application/json", "bare", "2020-01-01T00:00:20+00:00");
  cache("/api/v1/weather/point?b=1", "application/json", "point", "2020-01-01T00:00:30+00:00");
  const struct {
    const char* target;
    unsigned status;
    const char* body;
  } cases[] = {
      {"/api/v1/weather/grid?b=1", 200, "old"},     // its own copy first
      {"/api/v1/weather/grid?b=99", 200, "new"},    // another box: the newest grid
      {"/api/v1/weather/grid", 200, "bare"},        // its own copy
      {"/api/v1/weather/point?b=2", 503, nullptr},  // no fallback elsewhere
      {"/api/v1/weather/grids?b=1", 503, nullptr},
  };
  for (const auto& c : cases) {
    Reply r = call("GET", c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    // Rows expecting a 503 carry a null body and check the status alone.
    if (c.body) {
      EXPECT_EQ(r.body, c.body) << c.target;
    }
  }
}

// The row must hold all that is needed to send the write later: method, path with its query,
// content type and the exact body.
TEST_F(RelayOffline, AQueueableWriteIsKeptWithItsFullKeyAndAnswered202) {
  Reply r = call("POST", "/api/v1/zones?x=1", R"({"id":"Z1"})");
  EXPECT_EQ(r.status, 202u);
  EXPECT_EQ(r.header("x-brelmor-queued"), "1");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.body,
            R"({"message":"Liaison COP hors ligne : saisie conservée sur le poste, envoyée au retour de la liaison.",)"
            R"("queued":true})");
  // Joining the columns checks the whole row in one comparison, and typeof shows that the body was
  // stored as bytes. The table holds a single row at this point, so no filter is needed.
  EXPECT_EQ(scalar(db(), "SELECT method || ' ' || path || ' ' || content_type || ' ' || CAST(body AS TEXT) || ' ' || "
                         "typeof(body) FROM relay_outbox"),
            R"(POST /api/v1/zones?x=1 application/json {"id":"Z1"} blob)");
  EXPECT_TRUE(scalar(db(), "SELECT created_at FROM relay_outbox").ends_with("+00:00"));

  // Without a Content-Type the row holds NULL; a DELETE of a track photo waits too.
  RawClient c(client_->address.port());
  c.send(request(*client_, "DELETE", "/api/v1/tracks/T1/photos/P1"));
  EXPECT_EQ(c.read().status, 202u);
  // COALESCE is needed because joining NULL to text gives NULL in SQL and would hide the length.
  // The 0 shows an empty body, since the length of a NULL body would be NULL.
  EXPECT_EQ(scalar(db(), "SELECT COALESCE(content_type, 'NULL') || ' ' || length(body) FROM relay_outbox "
                         "WHERE method = 'DELETE'"),
            "NULL 0");
  EXPECT_EQ(rows("relay_outbox"), "2");
  EXPECT_EQ(rows("relay_cache"), "0");
}

// The first five rows are turned away by their key. The last two use a queueable key, but OPTIONS
// and HEAD are not writes, so nothing is kept for them either.
TEST_F(RelayOffline, WritesThatNeedTheServerAnswer503AndQueueNothing) {
  const struct {
    const char* method;
    const char* target;
  } cases[] = {
      {"POST", "/api/v1/missions/preview"},  {"POST", "/api/v1/missions/briefing"},
      {"PUT", "/api/v1/weather/grid?a=1"},   {"POST", "/api/v1/profiles"},
      {"DELETE", "/api/v1/bubbles/B1"},      {"OPTIONS", "/api/v1/zones"},
      {"HEAD", "/api/v1/zones"},
  };
  for (const auto& c : cases) {
    Reply r = call(c.method, c.target, std::string_view(c.method) == "POST" ? "{}" : "");
    EXPECT_EQ(r.status, 503u) << c.method << " " << c.target;
    // An HTTP answer to HEAD carries no body, so there is no message to compare.
    if (std::string_view(c.method) != "HEAD") {
      EXPECT_EQ(r.body, R"({"error":"Liaison COP hors ligne : modification impossible (aucune session ouverte)."})")
          << c.target;
    }
  }
  EXPECT_EQ(rows("relay_outbox"), "0");
}

TEST_F(RelayOffline, PathsThatCouldNameAnotherResourceAre400AndTouchNothing) {
  // This row sits under a refused path on purpose. If the cache were consulted before the path
  // check, the GET would answer 200 with "x" instead of 400.
  cache("/api/v1/zones/..", "text/plain", "x", "2020-01-01T00:00:01+00:00");
  for (const char* target : {"/api/v1/zones/..", "/api/v1/zones/%2e%2e", "/api/v1/zones/%2E%2e/x",
                             "/api/v1/zones//x", "/api/v1/photos/a%2Fb", "/api/v1/photos/a%5cb",
                             "/api/v1/tracks/./photos", "/api/v1/tracks/%2e/photos/P"}) {
    // Both methods are tried because they lead to different places: a GET could reach the cache,
    // and a POST could reach the queue.
    for (const char* method : {"GET", "POST"}) {
      Reply r = call(method, target, std::string_view(method) == "POST" ? "{}" : "");
      EXPECT_EQ(r.status, 400u) << method << " " << target;
      EXPECT_EQ(r.header("content-type"), "application/json") << target;
      EXPECT_TRUE(r.body.starts_with(R"({"error":"Chemin refusé par le relais)")) << r.body;
    }
  }
  EXPECT_EQ(rows("relay_outbox"), "0");
}

TEST_F(RelayOffline, ABodyOfEightMebibytesIsRelayedAndOneByteMoreIs413) {
  // The limit is inclusive: 8 x 1024 x 1024 = 8388608 bytes are accepted, and 8388609 are not.
  const std::string body(http::kRelayBodyLimit, 'a');
  RawClient ok(client_->address.port());
  ok.send(request(*client_, "POST", "/api/v1/zones", "Content-Type: application/octet-stream\r\n", body));
  EXPECT_EQ(ok.read().status, 202u);
  EXPECT_EQ(scalar(db(), "SELECT length(body) FROM relay_outbox"), "8388608");

  RawClient over(client_->address.port());
  // The send may fail here because the refusal can arrive before the whole body has been taken in.
  // The answer is still expected to be readable.
  over.send_may_fail(request(*client_, "POST", "/api/v1/zones", "Content-Type: application/octet-stream\r\n",
                             body + "b"));
  EXPECT_EQ(over.read().status, 413u);
  // The one row is the accepted write; the oversized one left nothing behind.
  EXPECT_EQ(rows("relay_outbox"), "1");
}

// The status joins two independent facts, the number of waiting writes and the last refusal.
// Clearing touches only the refusal, so pending stays at 2 after the DELETE.
TEST_F(RelayOffline, StatusCountsWaitingWritesAndClearsTheLastRefusal) {
  Reply empty = call("GET", "/api/relay/status");
  EXPECT_EQ(empty.status, 200u);
  EXPECT_EQ(empty.body, R"({"last_reject":null,"pending":0})");

  // Two identical writes count as two, as the queue does not merge duplicates.
  call("POST", "/api/v1/landmarks", "{}");
  call("POST", "/api/v1/landmarks", "{}");
  EXPECT_EQ(call("GET", "/api/relay/status").body, R"({"last_reject":null,"pending":2})");

  Reply cleared = call("DELETE", "/api/relay/status");
  EXPECT_EQ(cleared.status, 204u);
  EXPECT_EQ(cleared.body, "");
  EXPECT_EQ(call("GET", "/api/relay/status").body, R"({"last_reject":null,"pending":2})");
  EXPECT_EQ(scalar(db(), "SELECT value FROM sync_meta WHERE key = 'relay_last_reject'"), "");

  // A clear that cannot be written answers 500.
  break_table("sync_meta");
  Reply failed = call("DELETE", "/api/relay/status");
  EXPECT_EQ(failed.status, 500u);
  EXPECT_EQ(failed.body, "");
}

// A 202 promises that the write is kept, so it must not be given when the row could not be stored.
TEST_F(RelayOffline, AQueueThatCannotBeWrittenAnswers503) {
  break_table("relay_outbox");
  Reply r = call("POST", "/api/v1/zones", "{}");
  EXPECT_EQ(r.status, 503u);
  EXPECT_TRUE(r.body.starts_with(R"({"error":"Liaison COP hors ligne)")) << r.body;
}

// The store as the program finds it at start: prepared first, then the
// program started on it, offline.
class RelayStatusFromTheStart : public testing::ApiFixture {
 protected:
  // Starts nothing, because the store has to be filled before the client opens it. Each test calls
  // start_on before its first request.
  void SetUp() override {}
  // Fills the store with the given SQL, then starts the client on it. The inner block ends the
  // test's own hold on the store before the client starts. A failed ASSERT leaves only this
  // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  void start_on(const std::string& sql) {
    {
      auto prepared = store::open_local_store(dir_.path());
      ASSERT_TRUE(prepared) << prepared.error().full();
      exec(**prepared, sql);
    }
    start_without_sources(client_, true);
  }
  Reply relay_status() { return call("GET", "/api/relay/status"); }
  // Cuts the one field out of the sync status, for example "pending_ops":7 with its key. The cut
  // ends at the next comma, so the field must not be the last one. If the key is absent, the whole
  // body is returned and shows up in the failure message.
  std::string pending_ops() {
    const std::string body = call("GET", "/api/sync/status").body;
    const auto at = body.find(R"("pending_ops":)");
    return at == std::string::npos ? body : body.substr(at, body.find(',', at) - at);
  }
};

TEST_F(RelayStatusFromTheStart, TheWaitingWritesAndTheLastRefusalAreReadAtStartThenFollowTheWrites) {
  ASSERT_NO_FATAL_FAILURE(start_on(
      "INSERT INTO relay_outbox (method, path, content_type, body, created_at) VALUES "
      "('POST', '/api/v1/zones', NULL, x'', 'x');"
      "INSERT INTO outbox (payload, created_at) VALUES ('{}', 'x');"
      "INSERT INTO sync_meta (key, value) VALUES ('relay_last_reject', 'POST /x refusée (404) : non')"));
  // The two queues are counted apart: the relay_outbox row gives pending here, and the outbox row
  // gives pending_ops below.
  EXPECT_EQ(relay_status().body, R"({"last_reject":"POST /x refusée (404) : non","pending":1})");
  EXPECT_EQ(pending_ops(), R"("pending_ops":1)");
  ASSERT_EQ(call("POST", "/api/v1/zones", "{}").status, 202u);
  ASSERT_EQ(call("DELETE", "/api/relay/status").status, 204u);
  // The count read at start goes from 1 to 2 with the accepted write, and the DELETE turns the
  // seeded refusal into null.
  EXPECT_EQ(relay_status().body, R"({"last_reject":null,"pending":2})");
}

// A queue or a refusal that cannot be read at start is said, never read as
// nothing waiting, until a reading succeeds; the readings are taken again
// while the status is asked for. Each repair below mends one of them.
TEST_F(RelayStatusFromTheStart, AFailedReadingAtStartAnswers500UntilAReadingSucceeds) {
  // Three readings are made to fail. The two queues are set aside under other names and replaced
  // by views on a dropped table, so counting them raises an error. The last refusal is stored as a
  // BLOB where text is expected. The rows set aside survive for the repairs to bring back.
  ASSERT_NO_FATAL_FAILURE(start_on(
      "INSERT INTO relay_outbox (method, path, content_type, body, created_at) VALUES "
      "('POST', '/api/v1/zones', NULL, x'', 'x');"
      "INSERT INTO outbox (payload, created_at) VALUES ('{}', 'x'), ('{}', 'x');"
      "INSERT INTO sync_meta (key, value) VALUES ('relay_last_reject', x'00');"
      "ALTER TABLE relay_outbox RENAME TO relay_outbox_aside;"
      "ALTER TABLE outbox RENAME TO outbox_aside;"
      "CREATE TABLE gone (x);"
      "CREATE VIEW relay_outbox AS SELECT * FROM gone;"
      "CREATE VIEW outbox AS SELECT * FROM gone;"
      "DROP TABLE gone"));
  // The sync status keeps the link's own count meanwhile.
  state().sync_status->write([](SyncStatus& s) { s.pending_ops = 7; });

  // The steps build on each other and must run in this order. While both relay readings fail, the
  // count's error is the one reported; once the queue is mended, the refusal's error appears; only
  // the third step gives 200. The 7 differs from the two outbox rows, so a kept value can be told
  // from a fresh reading of 2.
  const struct {
    const char* repair;
    unsigned status;
    const char* body;
    const char* pending_ops;
  } steps[] = {
      {nullptr, 500,
       R"({"error":"État du relais illisible : Comptage des lignes de relay_outbox impossible: no such table: main.gone"})",
       R"("pending_ops":7)"},
      {"DROP VIEW relay_outbox; DROP VIEW outbox; ALTER TABLE relay_outbox_aside RENAME TO relay_outbox;"
       "ALTER TABLE outbox_aside RENAME TO outbox",
       500, R"~({"error":"État du relais illisible : Colonne value de type inattendu (BLOB)"})~", R"("pending_ops":2)"},
      {"UPDATE sync_meta SET value = 'POST /x refusée (404) : non' WHERE key = 'relay_last_reject'", 200,
       R"({"last_reject":"POST /x refusée (404) : non","pending":1})", R"("pending_ops":2)"},
  };
  for (const auto& s : steps) {
    if (s.repair) exec(db(), s.repair);
    // The reply is declared outside the lambda so that the last one polled is there for the
    // failure message and the header check.
    Reply r;
    // Polling is needed because a repair shows only once a later reading has succeeded. Status and
    // body are compared together, as two of the steps share the status 500.
    EXPECT_TRUE(testing::wait_until([&] {
      r = relay_status();
      return r.status == s.status && r.body == s.body;
    })) << (s.repair ? s.repair : "at start") << ": " << r.status << " " << r.body;
    EXPECT_EQ(r.header("content-type"), "application/json");
    // The link's count is read again in the background of its own, and may
    // come a moment after the relay's.
    EXPECT_TRUE(testing::wait_until([&] { return pending_ops() == s.pending_ops; }))
        << (s.repair ? s.repair : "at start") << ": " << pending_ops();
    // Asked again, it answers the same until the next repair.
    EXPECT_EQ(relay_status().body, s.body);
  }

  // From then on the counts follow the writes.
  ASSERT_EQ(call("POST", "/api/v1/zones", "{}").status, 202u);
  // The seeded row and the new write make 2, and the repaired refusal stays.
  EXPECT_EQ(relay_status().body, R"({"last_reject":"POST /x refusée (404) : non","pending":2})");
}

}  // namespace
}  // namespace brelmor::client
