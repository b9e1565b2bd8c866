/*
 * Exercises the outbox queue on a fresh store per test, through the functions that queue, count,
 * read and delete rows. Rows carry a seq that fixes their order: a flush reads a batch from the
 * low end, then deletes through the last seq it handled. The tests pin what callers rely on: the
 * callback runs once for a successful insert and not for a failed one, seq values are not handed
 * out again, and an unreadable payload is reported on its own row. The last test repeats the
 * queueing from several threads at once.
 */
#include "brelmor/client/store/outbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "brelmor/client/store/relay_outbox.h"
#include "store/store_fixture.h"

namespace brelmor::client::store {
namespace {

class Outbox : public testing::StoreFixture {};

TEST_F(Outbox, QueueOpInsertsThePayloadWithTheTimeAndFiresOnce) {
  int fired = 0;
  ASSERT_TRUE(queue_op(*pool_, R"({"type":"send_chat","payload":{}})", [&] { ++fired; }).ok());
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(scalar("SELECT payload FROM outbox"), R"({"type":"send_chat","payload":{}})");
  // The fraction may be absent or have 3, 6 or 9 digits, so the pattern holds whatever the clock
  // reads. The offset must be written +00:00, not Z.
  EXPECT_TRUE(std::regex_match(scalar("SELECT created_at FROM outbox"),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
  auto n = count_outbox(*pool_);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1);
}

TEST_F(Outbox, AFailedInsertFiresNothing) {
  exec("DROP TABLE outbox");
  int fired = 0;
  // The callback must not run here, or a listener would be told of an operation that was never
  // stored.
  auto e = queue_op(*pool_, "{}", [&] { ++fired; });
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message(), "no such table: outbox");
  EXPECT_EQ(fired, 0);
}

TEST_F(Outbox, CountOfAnEmptyTableIsZero) {
  auto n = count_outbox(*pool_);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0);
}

TEST_F(Outbox, AFailedCountOfEitherQueueSaysSoInFrench) {
  struct Case {
    const char* table;
    Expected<int64_t, Error> (*count)(DbPool&);
  };
  // Both counters share one signature, so one loop covers them. The table name is expected twice
  // in the text: in the French context and in the SQLite cause after it.
  for (const Case& c : {Case{"outbox", count_outbox}, Case{"relay_outbox", relay_outbox_count}}) {
    exec(std::string("DROP TABLE ") + c.table);
    auto n = c.count(*pool_);
    ASSERT_FALSE(n) << c.table;
    EXPECT_EQ(n.error().full(), std::string("Comptage des lignes de ") + c.table +
                                    " impossible: no such table: " + c.table);
  }
}

TEST_F(Outbox, SeqIsNeverReusedAfterTheHighestRowsAreDeleted) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue_op(*pool_, "{}", nullptr).ok());
  // Deleting through 3 empties the table. A seq computed from the rows still present would start
  // again at 1, and a later delete through an old seq could then remove a new row; the expected
  // value is 4.
  ASSERT_TRUE(delete_outbox_through(*pool_, 3).ok());
  ASSERT_TRUE(queue_op(*pool_, "{\"n\":4}", nullptr).ok());
  auto rows = read_outbox_batch(*pool_, 200);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].seq, 4);
}

TEST_F(Outbox, FlushReadsInSeqOrderUpToTheLimitAndDeletesThroughASeq) {
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(queue_op(*pool_, "p" + std::to_string(i), nullptr).ok());
  auto rows = read_outbox_batch(*pool_, 3);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((*rows)[i].seq, i + 1);
    ASSERT_TRUE((*rows)[i].payload);
    EXPECT_EQ(*(*rows)[i].payload, "p" + std::to_string(i + 1));
  }
  // The next rows, past those read and not yet deleted.
  auto next = read_outbox_batch(*pool_, 3, 3);
  // The last argument is a seq to start after, not a number of rows to skip: after 3 come 4 and 5.
  // The limit of 3 is not reached, so the batch is simply shorter.
  ASSERT_TRUE(next);
  ASSERT_EQ(next->size(), 2u);
  EXPECT_EQ((*next)[0].seq, 4);
  EXPECT_EQ((*next)[1].seq, 5);
  ASSERT_TRUE(delete_outbox_through(*pool_, 3).ok());
  EXPECT_EQ(*count_outbox(*pool_), 2);
}

TEST_F(Outbox, ARowWhosePayloadIsNotTextIsReportedWithoutHidingTheOthers) {
  exec("INSERT INTO outbox (payload, created_at) VALUES ('a', 't')");
  // A BLOB in the middle of the batch shows that the error stays in that row's payload: the read
  // as a whole succeeds, seq 2 is still known, and the row after it is still returned.
  exec("INSERT INTO outbox (payload, created_at) VALUES (x'00ff', 't')");
  exec("INSERT INTO outbox (payload, created_at) VALUES ('c', 't')");
  auto rows = read_outbox_batch(*pool_, 200);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_TRUE((*rows)[0].payload);
  ASSERT_FALSE((*rows)[1].payload);
  EXPECT_EQ((*rows)[1].payload.error().message(), "Colonne payload de type inattendu (BLOB)");
  EXPECT_EQ((*rows)[1].seq, 2);
  EXPECT_TRUE((*rows)[2].payload);
}

// Eight writers share the four connections: every insert lands once, and
// each writer's rows get increasing seq numbers in the order it queued them.
TEST_F(Outbox, ConcurrentWritersLoseNothingAndSeqFollowsCommitOrder) {
  constexpr int threads = 8;
  constexpr int per_thread = 100;
  std::atomic<int> failures{0};
  std::atomic<int> fired{0};
  std::mutex first_error_mutex;
  std::string first_error;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        // The payload "writer:index", such as "3:17", lets the checks below recover who queued a
        // row and when. The callback runs from several writers, hence the atomic counter.
        if (auto e = queue_op(*pool_, std::to_string(t) + ":" + std::to_string(i), [&] { ++fired; }); !e.ok()) {
          ++failures;
          // The counter is atomic, but the string is not, so the mutex guards it. One message is
          // enough to explain a failure.
          std::lock_guard lock(first_error_mutex);
          if (first_error.empty()) first_error = e.error().full();
        }
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures, 0) << first_error;
  EXPECT_EQ(fired, threads * per_thread);
  // The limit is 10 above the 800 rows expected, so that surplus rows would show up in the size
  // check instead of being cut off.
  auto rows = read_outbox_batch(*pool_, threads * per_thread + 10);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), static_cast<size_t>(threads * per_thread));
  std::map<int, int> next_index;
  std::set<std::string> seen;
  int64_t last_seq = 0;
  for (const auto& row : *rows) {
    EXPECT_GT(row.seq, last_seq);
    last_seq = row.seq;
    ASSERT_TRUE(row.payload);
    const std::string& p = *row.payload;
    EXPECT_TRUE(seen.insert(p).second) << p;
    int t = std::stoi(p.substr(0, p.find(':')));
    int i = std::stoi(p.substr(p.find(':') + 1));
    // Writers may interleave freely, but within one writer the index must go 0, 1, 2 and so on; a
    // new map entry starts at 0, which is the first index expected.
    EXPECT_EQ(i, next_index[t]) << "writer " << t;
    next_index[t] = i + 1;
  }
}

}  // namespace
}  // namespace brelmor::client::store
