/*
 * Tests how tracks are stored, one row per id with the track as JSON beside its date, and how they
 * are loaded back. An upsert replaces the row of the same id and refuses coordinates that JSON
 * could not carry, leaving the former row as it was. Loading is lenient: a row that does not parse
 * is logged and skipped but stays in the table. A final test mixes upserts with outbox writes from
 * several threads, which share the pool's connections.
 */
#include "brelmor/client/store/track_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "brelmor/client/store/outbox.h"
#include "brelmor/core/log.h"
#include "brelmor/core/model/track_json.h"
#include "store/store_fixture.h"

namespace brelmor::client::store {
namespace {

// Equal arguments give equal tracks, so a test can build the expected value again instead of
// keeping a copy. The nanos move both the track's date and that of its position.
model::Track sample_track(std::string id, uint32_t nanos = 0) {
  model::Track t;
  t.id = std::move(id);
  t.track_type = model::TrackKind::manual;
  t.label = "Chalutier";
  t.position.latitude = 48.38;
  t.position.longitude = -4.49;
  // 2026-10-04T12:00:00Z
  t.updated_at = *DateTime::from_unix(1791115200, nanos);
  t.position.timestamp = t.updated_at;
  t.source_id = "CLI-abc123";
  return t;
}

// The log sink is a plain function with no state of its own, so the lines it receives go to
// globals, guarded by a mutex.
std::mutex log_mutex;
std::vector<std::string> log_lines;
void capture(std::string_view line) {
  std::lock_guard lock(log_mutex);
  log_lines.emplace_back(line);
}

class TrackRows : public testing::StoreFixture {};

TEST_F(TrackRows, UpsertOfOneIdLeavesOneRowWithTheLatestTextAndDate) {
  ASSERT_TRUE(upsert_track_row(*pool_, sample_track("MAN-1")).ok());
  // The same instant has two spellings: the column ends in +00:00 and the JSON in Z. Code that
  // compares the two as text would find them different.
  EXPECT_EQ(scalar("SELECT updated_at FROM tracks"), "2026-10-04T12:00:00+00:00");
  EXPECT_NE(scalar("SELECT json FROM tracks").find("\"updated_at\":\"2026-10-04T12:00:00Z\""), std::string::npos);

  model::Track later = sample_track("MAN-1", 250000000);
  later.label = "Caboteur";
  ASSERT_TRUE(upsert_track_row(*pool_, later).ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), "1");
  EXPECT_EQ(scalar("SELECT updated_at FROM tracks"), "2026-10-04T12:00:00.250+00:00");
  EXPECT_EQ(scalar("SELECT json FROM tracks"), model::track_to_json(later));
}

TEST_F(TrackRows, DeleteRemovesTheRowAndAMissingIdIsNoError) {
  ASSERT_TRUE(upsert_track_row(*pool_, sample_track("MAN-1")).ok());
  ASSERT_TRUE(upsert_track_row(*pool_, sample_track("MAN-2")).ok());
  ASSERT_TRUE(delete_stored_track(*pool_, "MAN-1").ok());
  ASSERT_TRUE(delete_stored_track(*pool_, "MAN-404").ok());
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM tracks"), "MAN-2");
}

TEST_F(TrackRows, NonFiniteCoordinatesAreRefusedAndNothingIsWritten) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The lambdas capture nothing, so they convert to plain function pointers; the bad number is
  // passed in as an argument.
  struct Case {
    const char* name;
    void (*spoil)(model::Track&, double);
    double value;
  };
  const Case cases[] = {
      {"latitude NaN", [](model::Track& t, double v) { t.position.latitude = v; }, nan},
      {"longitude -inf", [](model::Track& t, double v) { t.position.longitude = v; }, -inf},
      {"trail latitude inf",
       [](model::Track& t, double v) {
         // The trail point starts as a copy of the valid position, so its latitude is the one bad
         // value and the main position still passes. The check must therefore look at the trail
         // too.
         t.trail.push_back(t.position);
         t.trail.back().latitude = v;
       },
       inf},
  };
  // A good row with the same id is stored first. Without it, the test could not tell a refused
  // write from one that had damaged or removed the earlier version.
  ASSERT_TRUE(upsert_track_row(*pool_, sample_track("MAN-1")).ok());
  const std::string before = scalar("SELECT json FROM tracks");
  for (const auto& c : cases) {
    model::Track t = sample_track("MAN-1");
    c.spoil(t, c.value);
    auto e = upsert_track_row(*pool_, t);
    ASSERT_FALSE(e.ok()) << c.name;
    EXPECT_EQ(e.error().message(), "Piste MAN-1 refusée : latitude ou longitude non finie");
    EXPECT_EQ(scalar("SELECT json FROM tracks"), before) << c.name;
  }
}

TEST_F(TrackRows, LoadingSkipsRowsThatDoNotReadLogsTheirIdsAndKeepsThem) {
  ASSERT_TRUE(upsert_track_row(*pool_, sample_track("MAN-1")).ok());
  ASSERT_TRUE(upsert_track_row(*pool_, sample_track("MAN-2")).ok());
  // Three ways to be unreadable: JSON that parses but has no fields, JSON cut short, and a value
  // that is a BLOB instead of text.
  exec("INSERT INTO tracks VALUES ('BAD-EMPTY', '{}', 'x')");
  exec("INSERT INTO tracks VALUES ('BAD-TEXT', '{\"id\":', 'x')");
  exec("INSERT INTO tracks VALUES ('BAD-BLOB', x'7b7d', 'x')");
  {
    // The lines are global to the program, so those of earlier tests are dropped before counting.
    std::lock_guard lock(log_mutex);
    log_lines.clear();
  }
  log::Config config;
  config.colour = false;
  config.sink = capture;
  // The sink has to be in place before the load, which is what writes the lines counted below.
  log::install(config);

  auto tracks = load_stored_tracks(*pool_);
  ASSERT_TRUE(tracks) << tracks.error().full();
  std::map<std::string, model::Track> by_id;
  for (auto& t : *tracks) by_id.emplace(t.id, t);
  ASSERT_EQ(by_id.size(), 2u);
  EXPECT_EQ(by_id.at("MAN-2"), sample_track("MAN-2"));
  // All five rows are still there: loading skips the three bad ones without deleting them.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), "5");

  std::lock_guard lock(log_mutex);
  for (const char* id : {"BAD-EMPTY", "BAD-TEXT", "BAD-BLOB"}) {
    // Exactly one line per bad row: none would hide the loss, and two would mean it was reported
    // twice.
    size_t n = 0;
    for (const auto& line : log_lines)
      n += line.find("Piste enregistrée illisible ignorée") != std::string::npos &&
           line.find(std::string("id=") + id) != std::string::npos;
    EXPECT_EQ(n, 1u) << id;
  }
  bool missing_field_named = false;
  // The reason must reach the log as well as the id; the row holding an empty object is the one
  // that lacks this field.
  for (const auto& line : log_lines) missing_field_named |= line.find("missing field `id`") != std::string::npos;
  EXPECT_TRUE(missing_field_named);
}

// Eight threads queue operations and store tracks at once over the four
// connections: nothing is lost, each track row holds its writer's last
// version, and each writer's outbox rows come in the order it queued them.
TEST_F(TrackRows, ConcurrentQueueAndUpsertLoseNothing) {
  constexpr int threads = 8;
  constexpr int per_thread = 60;
  constexpr int ids_per_thread = 5;
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        // The id holds the writer's number, so no two threads write the same row and its last
        // version is well defined. Each of a thread's 5 ids is written 60 / 5 = 12 times.
        model::Track track = sample_track("T" + std::to_string(t) + "-" + std::to_string(i % ids_per_thread));
        track.label = "v" + std::to_string(i);
        // Failures are counted and checked after the join, so a worker goes on with its loop when
        // one write fails.
        if (!upsert_track_row(*pool_, track).ok()) ++failures;
        if (!queue_op(*pool_, std::to_string(t) + ":" + std::to_string(i), nullptr).ok()) ++failures;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(*count_outbox(*pool_), threads * per_thread);
  auto tracks = load_stored_tracks(*pool_);
  ASSERT_TRUE(tracks);
  ASSERT_EQ(tracks->size(), static_cast<size_t>(threads * ids_per_thread));
  for (const auto& track : *tracks) {
    int k = std::stoi(track.id.substr(track.id.find('-') + 1));
    // The last five rounds, 55 to 59, write the final versions. For k = 2 that is 60 - 5 + 2 = 57,
    // and 57 % 5 is indeed 2.
    EXPECT_EQ(track.label, "v" + std::to_string(per_thread - ids_per_thread + k)) << track.id;
  }
  auto rows = read_outbox_batch(*pool_, threads * per_thread);
  ASSERT_TRUE(rows);
  std::map<int, int> next;
  for (const auto& row : *rows) {
    const std::string& p = *row.payload;
    int t = std::stoi(p.substr(0, p.find(':')));
    // The map creates a writer's entry at 0, its first index. Requiring exactly the next number
    // catches a lost, repeated or swapped row alike.
    EXPECT_EQ(std::stoi(p.substr(p.find(':') + 1)), next[t]);
    next[t] += 1;
  }
}

}  // namespace
}  // namespace brelmor::client::store
