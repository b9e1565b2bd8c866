/*
 * Runs one long script of writes on a single store and checks after each step that the counts held
 * in memory by the pool agree with the expected numbers and with the tables themselves. The steps
 * build on one another, so their order matters and a new step shifts the numbers of those after
 * it. The script covers plain writes, transactions that commit or roll back, refusals, cache
 * resets and a reopening of the store. The last refusal text is followed in the same way as the
 * two counts.
 */
#include "brelmor/client/store/queue_counts.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brelmor/client/store/local_store.h"
#include "brelmor/client/store/outbox.h"
#include "brelmor/client/store/relay_outbox.h"
#include "brelmor/client/store/sync_meta.h"
#include "store/store_fixture.h"

namespace brelmor::client::store {
namespace {

class QueueCountsOfTheStore : public testing::StoreFixture {
 protected:
  // Needs at least one row: MAX over an empty table is NULL, which is not a number std::stoll can
  // parse, so it would throw.
  int64_t last(const char* table) { return std::stoll(scalar(std::string("SELECT MAX(seq) FROM ") + table)); }
  Status push() { return relay_outbox_push(*pool_, "POST", "/api/v1/zones", "application/json", {}); }
};

// Each step is one of the store's writes (or a restart), followed by the
// counts it leaves: those held in memory must be the file's own.
TEST_F(QueueCountsOfTheStore, FollowEveryWriteOfTheQueuesAndAreReadAgainAtARestart) {
  const std::string refused = "POST /api/v1/zones refusée (404) : zone inconnue";
  const std::string dropped = "1 écriture(s) en attente abandonnée(s) : changement de compte";
  const struct Step {
    const char* what;
    // The action is held as a function and run in the loop, so calls such as last("outbox") see
    // the rows left by the steps before it and not those present when the array is built.
    std::function<Status()> run;
    int64_t outbox;
    int64_t relay_outbox;
    std::optional<std::string> last_reject;
  } steps[] = {
      {"opened empty", [] { return Status(); }, 0, 0, std::nullopt},
      {"one operation queued", [&] { return queue_op(*pool_, "{}", nullptr); }, 1, 0, std::nullopt},
      {"two in one transaction",
       [&] {
         // One QueueChange gathers both inserts and is handed to in_transaction with them, so the
         // count goes from 1 to 3 in a single step.
         QueueChange change;
         return in_transaction(*pool_, change, [&](sqlite3* db) -> Status {
           if (auto e = insert_outbox_row(db, "{}", change); !e.ok()) return e;
           return insert_outbox_row(db, "{}", change);
         });
       },
       3, 0, std::nullopt},
      {"a transaction rolled back after its insert",
       [&] {
         // The insert succeeds before the error is returned, so the change has already been filled
         // in when the transaction fails. The held count must stay at 3, not become 4.
         QueueChange change;
         Status failed = in_transaction(*pool_, change, [&](sqlite3* db) -> Status {
           if (auto e = insert_outbox_row(db, "{}", change); !e.ok()) return e;
           return Error("abandon");
         });
         // The result is turned round: the step passes when the transaction failed, and a commit
         // is reported as the error.
         return failed.ok() ? Status(Error("committed")) : Status();
       },
       3, 0, std::nullopt},
      {"a relay write queued", [&] { return push(); }, 3, 1, std::nullopt},
      {"another", [&] { return push(); }, 3, 2, std::nullopt},
      {"the outbox drained through its second row",
       [&] { return delete_outbox_through(*pool_, last("outbox") - 1); }, 1, 2, std::nullopt},
      {"the relay's oldest row delivered",
       [&] { return relay_outbox_delete(*pool_, std::stoll(scalar("SELECT MIN(seq) FROM relay_outbox"))); }, 1, 1,
       std::nullopt},
      {"a delete of a row already gone", [&] { return relay_outbox_delete(*pool_, 1); }, 1, 1, std::nullopt},
      {"the relay's last row refused",
       [&] { return relay_outbox_refuse(*pool_, last("relay_outbox"), kRelayLastRejectKey, refused); }, 1, 0,
       refused},
      {"the refusal cleared", [&] { return meta_set(*pool_, kRelayLastRejectKey, ""); }, 1, 0, ""},
      {"a relay write queued", [&] { return push(); }, 1, 1, ""},
      {"a reset that keeps the relay's writes",
       [&] {
         auto r = reset_local_caches(*pool_, RelayWrites::keep);
         return r ? Status() : Status(r.error());
       },
       1, 1, ""},
      {"a reset that drops them", [&] { return reset_local_caches(*pool_); }, 1, 0, dropped},
      {"the outbox drained", [&] { return delete_outbox_through(*pool_, last("outbox")); }, 0, 0, dropped},
      {"two more queued",
       [&] {
         if (auto e = queue_op(*pool_, "{}", nullptr); !e.ok()) return e;
         return push();
       },
       1, 1, dropped},
      {"a restart after rows were written while the program was away",
       [&] {
         // Raw SQL goes round the store's write functions, so the new rows and text can reach the
         // held counts by being read again at opening. One row added to each queue takes 1, 1 to
         // 2, 2.
         exec("INSERT INTO outbox (payload, created_at) VALUES ('{}', 'x');"
              "INSERT INTO relay_outbox (method, path, content_type, body, created_at) VALUES ('POST', '/p', NULL, x'', 'x');"
              "UPDATE sync_meta SET value = 'autre' WHERE key = 'relay_last_reject'");
         pool_.reset();
         auto opened = open_local_store(dir_.path());
         if (!opened) return Status(opened.error());
         pool_ = *opened;
         return Status();
       },
       2, 2, "autre"},
      {"and its writes followed", [&] { return delete_outbox_through(*pool_, last("outbox")); }, 0, 2, "autre"},
  };
  for (const Step& s : steps) {
    Status done = s.run();
    ASSERT_TRUE(done.ok()) << s.what << ": " << done.error().full();
    const QueueReading held = pool_->queue_counts().get();
    // The three readings are dereferenced below, so this check has to come first.
    ASSERT_TRUE(held.whole()) << s.what;
    EXPECT_EQ(*held.outbox, s.outbox) << s.what;
    EXPECT_EQ(*held.relay_outbox, s.relay_outbox) << s.what;
    EXPECT_EQ(*held.last_reject, s.last_reject) << s.what;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM outbox"), std::to_string(*held.outbox)) << s.what;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM relay_outbox"), std::to_string(*held.relay_outbox)) << s.what;
    EXPECT_EQ(scalar("SELECT value FROM sync_meta WHERE key = 'relay_last_reject'"),
              held.last_reject->value_or("<none>"))
        << s.what;
  }
}

}  // namespace
}  // namespace brelmor::client::store
