// A local change's rows against a kill: the program is killed (SIGKILL, in
// a forked child on a real store file) in the middle of writing a change;
// the store and the outbox must then agree: the change is wholly there or
// wholly absent.
#include "brelmor/client/handlers/track_persistence.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "acquisition/acquisition_fixture.h"
#include "brelmor/client/store/local_store.h"
#include "brelmor/client/store/outbox.h"
#include "brelmor/client/store/track_rows.h"
#include "sql_probe.h"
#include "temp_dir.h"

namespace brelmor::client::handlers {
namespace {

using testing::TempDir;
using testing::scalar_sql;

model::Track manual_track(const std::string& id) {
  model::Track t;
  t.id = id;
  t.track_type = model::TrackKind::manual;
  t.classification = model::Affiliation::unknown;
  t.label = "Contact";
  t.position.latitude = 48.3;
  t.position.longitude = -4.5;
  return t;
}

// The row change after which the child is killed: the `nth` change of
// `table` (counted from 1), or none at all when `nth` is 0.
int g_kill_nth = 0;
const char* g_kill_table = "";
int g_seen = 0;

void kill_on_change(void*, int, const char*, const char* table, sqlite3_int64) {
  if (g_kill_nth == 0 || std::strcmp(table, g_kill_table) != 0) return;
  if (++g_seen == g_kill_nth) ::raise(SIGKILL);
}

// In a child: opens the store of `dir` on one connection (so that the hook
// sees every statement), writes the change, and ends normally unless the
// hook killed it first. Gives how the child ended.
int write_in_child(const TempDir& dir, const model::Track& track, const std::vector<std::string>& replaced,
                   const char* kill_table, int kill_nth) {
  pid_t pid = ::fork();
  if (pid == 0) {
    store::DbPoolOptions one;
    one.max_connections = 1;
    auto pool = store::open_local_store(dir.path(), one);
    if (!pool) ::_exit(3);
    {
      auto lease = (*pool)->acquire();
      if (!lease) ::_exit(4);
      ::sqlite3_update_hook(lease->db(), kill_on_change, nullptr);
    }
    g_kill_table = kill_table;
    g_kill_nth = kill_nth;
    AppState state = make_app_state(dir / "brelmor-client.json", dir.path(), acquisition::testing::test_config(),
                                    {}, *pool);
    ::_exit(!persist_and_queue_track(state, track, replaced).ok() ? 2 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

struct KillCase {
  const char* why;
  std::vector<std::string> replaced;
  const char* table;
  int nth;
};

TEST(OneTransactionPerChange, AKillBetweenTheWritesLeavesNeitherTheRowsNorTheQueue) {
  const KillCase cases[] = {
      {"after the track's row, before its upsert is queued", {}, "tracks", 1},
      {"after a replaced track's row is deleted", {"TRK-OLD"}, "tracks", 1},
      {"after the replaced track's delete is queued", {"TRK-OLD"}, "outbox", 1},
      {"after the new row, before the last queued op", {"TRK-OLD"}, "outbox", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    // The replaced track is stored beforehand, as an earlier change left it.
    {
      auto pool = store::open_local_store(dir.path());
      ASSERT_TRUE(pool);
      ASSERT_TRUE(store::upsert_track_row(**pool, manual_track("TRK-OLD")).ok());
    }
    int status = write_in_child(dir, manual_track("TRK-NEW"), c.replaced, c.table, c.nth);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    auto pool = store::open_local_store(dir.path());
    ASSERT_TRUE(pool);
    EXPECT_EQ(scalar_sql(**pool, "SELECT COUNT(*) FROM outbox"), "0");
    EXPECT_EQ(scalar_sql(**pool, "SELECT group_concat(id) FROM tracks"), "TRK-OLD");
  }
}

TEST(OneTransactionPerChange, AChangeThatEndsWritesEveryRowAndQueuesEveryOp) {
  TempDir dir;
  {
    auto pool = store::open_local_store(dir.path());
    ASSERT_TRUE(pool);
    ASSERT_TRUE(store::upsert_track_row(**pool, manual_track("TRK-OLD")).ok());
  }
  int status = write_in_child(dir, manual_track("TRK-NEW"), {"TRK-OLD"}, "", 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  auto pool = store::open_local_store(dir.path());
  ASSERT_TRUE(pool);
  EXPECT_EQ(scalar_sql(**pool, "SELECT group_concat(id) FROM tracks"), "TRK-NEW");
  auto rows = store::read_outbox_batch(**pool, 10);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(*(*rows)[0].payload, R"({"type":"track_delete","payload":{"track_id":"TRK-OLD"}})");
  EXPECT_EQ((*rows)[1].payload->rfind(R"({"type":"track_upsert","payload":{"id":"TRK-NEW")", 0), 0u);
}

}  // namespace
}  // namespace brelmor::client::handlers
