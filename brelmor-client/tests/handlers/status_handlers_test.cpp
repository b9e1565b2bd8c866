#include "brelmor/client/handlers/status_handlers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

#include "brelmor/client/store/db_pool.h"
#include "brelmor/client/store/local_store.h"
#include "handlers/api_fixture.h"
#include "wait_until.h"

namespace brelmor::client::handlers {
namespace {

DateTime at(int64_t seconds, uint32_t nanos = 0) { return *DateTime::from_unix(seconds, nanos); }

// 2026-12-15T09:47:41Z
constexpr int64_t kT = 1797328061;

TEST(SyncStatusBody, NothingYetReceivedReadsConnectingAndAllNull) {
  EXPECT_EQ(sync_status_body(SyncStatus{}, int64_t{0}, SensorStatus{}, at(kT)),
            R"({"sensors":{"ais_active":false,"gps_fix":false,"last_ais":null,"last_gps":null,"recording":null},)"
            R"("sync":{"last_error":null,"last_sync":null,"link":"connecting","pending_ops":0,"server_version":null}})");
}

TEST(SyncStatusBody, FilledStatusWritesDatesWithZAndMembersInNameOrder) {
  SyncStatus sync;
  sync.link = LinkState::online;
  sync.last_error = "Délai \"dépassé\"";
  sync.last_sync = at(kT);
  sync.server_version = "2.4.0";
  sync.pending_ops = 9;
  SensorStatus sensors;
  sensors.recording = std::filesystem::path("/data/recordings/nmea-1.log");
  sensors.last_gps = at(kT, 500'000'000);
  sensors.last_ais = at(kT - 3, 123'456'000);
  EXPECT_EQ(sync_status_body(sync, int64_t{4}, sensors, at(kT + 1)),
            R"({"sensors":{"ais_active":true,"gps_fix":true,"last_ais":"2026-12-15T09:47:38.123456Z",)"
            R"("last_gps":"2026-12-15T09:47:41.500Z","recording":"/data/recordings/nmea-1.log"},)"
            R"("sync":{"last_error":"Délai \"dépassé\"","last_sync":"2026-12-15T09:47:41Z","link":"online",)"
            R"("pending_ops":4,"server_version":"2.4.0"}})");
}

TEST(SyncStatusBody, LinkCodesAndTheirTexts) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0, "disabled"}, {1, "connecting"}, {2, "online"}, {3, "offline"}, {4, "disabled"}, {255, "disabled"}};
  for (auto [code, text] : cases) {
    SyncStatus sync;
    sync.link = static_cast<LinkState>(code);
    std::string body = sync_status_body(sync, int64_t{0}, SensorStatus{}, at(kT));
    EXPECT_NE(body.find(std::string(R"("link":")") + text + "\""), std::string::npos) << int(code) << " " << body;
  }
}

TEST(SyncStatusBody, FreshnessOfTheSensorsAtTheirLimits) {
  struct Case {
    const char* name;
    std::optional<DateTime> gps, ais;
    bool gps_fix, ais_active;
  };
  const DateTime now = at(kT, 900'000'000);
  const Case cases[] = {
      {"gps 9.9 s old", at(kT - 9), std::nullopt, true, false},
      {"gps 10 s old", at(kT - 10, 900'000'000), std::nullopt, false, false},
      {"gps 10.5 s old", at(kT - 10, 400'000'000), std::nullopt, false, false},
      {"ais 119 s old", std::nullopt, at(kT - 119, 900'000'000), false, true},
      {"ais 119.9 s old", std::nullopt, at(kT - 119), false, true},
      {"ais 120 s old", std::nullopt, at(kT - 120, 900'000'000), false, false},
      {"both in the future (clock stepped back)", at(kT + 30), at(kT + 600), true, true},
  };
  for (const Case& c : cases) {
    SensorStatus s;
    s.last_gps = c.gps;
    s.last_ais = c.ais;
    std::string body = sync_status_body(SyncStatus{}, int64_t{0}, s, now);
    EXPECT_NE(body.find(c.gps_fix ? R"("gps_fix":true)" : R"("gps_fix":false)"), std::string::npos) << c.name;
    EXPECT_NE(body.find(c.ais_active ? R"("ais_active":true)" : R"("ais_active":false)"), std::string::npos)
        << c.name;
  }
}

TEST(SyncStatusBody, AFailedOutboxCountFallsBackToTheStatusCount) {
  SyncStatus sync;
  sync.pending_ops = 17;
  EXPECT_NE(sync_status_body(sync, std::nullopt, SensorStatus{}, at(kT)).find(R"("pending_ops":17)"),
            std::string::npos);
  EXPECT_NE(sync_status_body(sync, int64_t{0}, SensorStatus{}, at(kT)).find(R"("pending_ops":0,)"),
            std::string::npos);
}

TEST(PathText, KeepsUtf8AndReplacesEachBrokenByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/enregistré.nmea", "/tmp/enregistré.nmea"},
      {"/tmp/a\xFF" "b", "/tmp/a\xEF\xBF\xBD" "b"},
      {"/tmp/\xC3", "/tmp/\xEF\xBF\xBD"},                              // cut short
      {"/tmp/\xC0\xAF", "/tmp/\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong
      {"/tmp/\xED\xA0\x80", "/tmp/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"/tmp/\xF0\x9F\x9A\xA2", "/tmp/\xF0\x9F\x9A\xA2"},
  };
  for (const auto& [raw, text] : cases) EXPECT_EQ(path_text(raw), text) << raw;

  SensorStatus s;
  s.recording = std::filesystem::path("/tmp/a\xFF");
  EXPECT_NE(sync_status_body(SyncStatus{}, int64_t{0}, s, at(kT)).find("\"recording\":\"/tmp/a\xEF\xBF\xBD\""),
            std::string::npos);
}

// While another process holds the store, the status polls answer from the
// counts kept in memory, and the routes that need no store (the track list,
// which is built off the io threads, among them) are never held behind
// them. Offline, so that nothing but these requests uses the store.
class StoreHeldByAWriter : public testing::ApiFixture {
 protected:
  void SetUp() override { start_without_sources(client_, true); }
};

TEST_F(StoreHeldByAWriter, StatusPollsAnswerFromMemoryAndTheRoutesThatNeedNoStoreAreNotHeldBehindThem) {
  // Two track operations and one relayed write wait before the store is taken.
  ASSERT_EQ(call("POST", "/api/tracks", testing::body_of(testing::make_track("MAN-1"))).status, 201u);
  ASSERT_EQ(call("DELETE", "/api/tracks/MAN-1").status, 204u);
  ASSERT_EQ(call("POST", "/api/v1/zones", "{}").status, 202u);

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((state().data_dir / store::kStoreFileName).c_str(), &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> writer(raw, &sqlite3_close);
  ASSERT_EQ(sqlite3_exec(writer.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  // More polls than the runtime has io threads or the store has
  // connections, both routes, then the track list behind them.
  std::vector<std::unique_ptr<testing::RawClient>> polls;
  for (int i = 0; i < 8; ++i) {
    polls.push_back(std::make_unique<testing::RawClient>(client_->address.port()));
    polls.back()->send(request(*client_, "GET", i % 2 ? "/api/relay/status" : "/api/sync/status"));
  }
  testing::RawClient tracks(client_->address.port());
  tracks.send(request(*client_, "GET", "/api/tracks"));

  // Every answer comes while the store is still held: none of them waited
  // for it, and each poll says what is waiting.
  testing::Reply list = tracks.read();
  EXPECT_EQ(list.status, 200u);
  EXPECT_NE(list.body.find(own_id()), std::string::npos) << list.body;
  for (int i = 0; i < 8; ++i) {
    testing::Reply r = polls[i]->read();
    EXPECT_EQ(r.status, 200u) << r.body;
    if (i % 2)
      EXPECT_EQ(r.body, R"({"last_reject":null,"pending":1})");
    else
      EXPECT_NE(r.body.find(R"("pending_ops":2,)"), std::string::npos) << r.body;
  }
  for (const char* target : {"/health", "/api/config", "/api/app-update"})
    EXPECT_EQ(call("GET", target).status, 200u) << target;

  ASSERT_EQ(sqlite3_exec(writer.get(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM outbox"), "2");
  EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM relay_outbox"), "1");
}

// The program started, offline, on a store whose outbox cannot be counted,
// with two rows set aside. The link status has no count from the store and
// still answers, with the link's own count: the 0 that the link took when it
// moved without one. Once the table is back, a poll has it counted again.
class SyncStatusFromTheStart : public testing::ApiFixture {
 protected:
  void SetUp() override {
    auto prepared = store::open_local_store(dir_.path());
    ASSERT_TRUE(prepared) << prepared.error().full();
    exec(**prepared,
         "INSERT INTO outbox (payload, created_at) VALUES ('{}', 'x'), ('{}', 'x');"
         "ALTER TABLE outbox RENAME TO outbox_aside;"
         "CREATE TABLE gone (x); CREATE VIEW outbox AS SELECT * FROM gone; DROP TABLE gone");
  }
};

TEST_F(SyncStatusFromTheStart, AnOutboxNotCountedAtStartReadsTheLinksZeroUntilACountSucceeds) {
  ASSERT_NO_FATAL_FAILURE(start_without_sources(client_, true));
  ASSERT_FALSE(db().queue_counts().get().outbox);

  testing::Reply r;
  EXPECT_TRUE(testing::wait_until([&] {
    r = call("GET", "/api/sync/status");
    return r.status == 200u && r.body.find(R"("link":"disabled")") != std::string::npos;
  })) << r.status << " " << r.body;
  EXPECT_NE(r.body.find(R"("pending_ops":0,)"), std::string::npos) << r.body;

  exec(db(), "DROP VIEW outbox; ALTER TABLE outbox_aside RENAME TO outbox");
  EXPECT_TRUE(testing::wait_until([&] {
    r = call("GET", "/api/sync/status");
    return r.status == 200u && r.body.find(R"("pending_ops":2,)") != std::string::npos;
  })) << r.status << " " << r.body;
}

}  // namespace
}  // namespace brelmor::client::handlers
