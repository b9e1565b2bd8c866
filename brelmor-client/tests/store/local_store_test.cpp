/*
 * Opens the local store in folders in various conditions and checks the result from outside: file
 * modes, table definitions, kept rows and error chains. Most cases use open_local_store and then
 * look at the file or at a leased connection. table_sql reads the schema over a connection of its
 * own, apart from the pool.
 */
#include "brelmor/client/store/local_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace brelmor::client::store {
namespace {

using testing::TempDir;

// Returns the CREATE statements in order of table name. The read-only mode also means that a
// missing file is not created by the check itself.
std::vector<std::string> table_sql(const std::filesystem::path& db_path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  // The name filter leaves out SQLite's own tables, such as sqlite_sequence, which it adds for
  // AUTOINCREMENT columns.
  sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
                     -1, &s, nullptr);
  std::vector<std::string> out;
  while (sqlite3_step(s) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
  // The statement goes first: sqlite3_close refuses to close a connection that still has an open
  // statement.
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

TEST(LocalStore, OpeningAnEmptyFolderCreatesThePrivateFileWithTheFiveTables) {
  TempDir dir;
  // None of the three levels exists yet, so the opening has to create the whole path.
  auto data_dir = dir / "a/b/fr.zerlon.brelmor";
  auto pool = open_local_store(data_dir);
  ASSERT_TRUE(pool) << pool.error().full();
  auto file = data_dir / "brelmor-client.db";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(testing::mode_of(file), 0600u);
  EXPECT_EQ(testing::mode_of(data_dir), 0700u);
  // SQLite keeps the column text as it was written, so even a change of spacing in the schema
  // shows up here.
  EXPECT_EQ(table_sql(file),
            (std::vector<std::string>{
                "CREATE TABLE outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, payload TEXT NOT NULL, created_at TEXT "
                "NOT NULL)",
                "CREATE TABLE relay_cache (key TEXT PRIMARY KEY, content_type TEXT NOT NULL, body BLOB NOT NULL, "
                "stored_at TEXT NOT NULL)",
                "CREATE TABLE relay_outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, method TEXT NOT NULL, path TEXT NOT "
                "NULL, content_type TEXT, body BLOB NOT NULL, created_at TEXT NOT NULL)",
                "CREATE TABLE sync_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
                "CREATE TABLE tracks (id TEXT PRIMARY KEY, json TEXT NOT NULL, updated_at TEXT NOT NULL)",
            }));
}

// The first pool and its lease end with the inner scope, so the second opening finds only what
// reached the file.
TEST(LocalStore, ReopeningKeepsTablesAndRowsAsTheyAre) {
  TempDir dir;
  {
    auto pool = open_local_store(dir.path());
    ASSERT_TRUE(pool);
    auto lease = (*pool)->acquire();
    ASSERT_TRUE(lease);
    ASSERT_EQ(sqlite3_exec(lease->db(), "INSERT INTO sync_meta VALUES ('k', 'v')", nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  auto before = table_sql(dir / "brelmor-client.db");
  auto pool = open_local_store(dir.path());
  ASSERT_TRUE(pool) << pool.error().full();
  EXPECT_EQ(table_sql(dir / "brelmor-client.db"), before);
  auto lease = (*pool)->acquire();
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(lease->db(), "SELECT value FROM sync_meta WHERE key = 'k'", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "v");
  sqlite3_finalize(s);
}

TEST(LocalStore, AnExistingStoreFileIsMadePrivate) {
  TempDir dir;
  // SQLite takes an empty file for an empty database, so the opening succeeds and only the mode
  // needs to change.
  testing::write_file(dir / "brelmor-client.db", "");
  ::chmod((dir / "brelmor-client.db").c_str(), 0644);
  ASSERT_TRUE(open_local_store(dir.path()));
  EXPECT_EQ(testing::mode_of(dir / "brelmor-client.db"), 0600u);
}

// The rollback journal holds the same rows as the store while a write is
// under way: it must be as private as the store itself.
TEST(LocalStore, TheJournalIsAsPrivateAsTheStore) {
  TempDir dir;
  ::mode_t old_mask = ::umask(022);
  // With the mask 022, a file created with 0666 would get 0644, so a private journal cannot be
  // owed to a strict mask.
  auto pool = open_local_store(dir.path());
  ASSERT_TRUE(pool);
  auto lease = (*pool)->acquire_writer();
  ASSERT_TRUE(lease);
  // The transaction is left open because SQLite removes the rollback journal when it ends, which
  // would leave nothing to check.
  ASSERT_EQ(sqlite3_exec(lease->db(), "BEGIN; INSERT INTO sync_meta VALUES ('k', 'v');", nullptr, nullptr, nullptr),
            SQLITE_OK);
  auto journal = dir / "brelmor-client.db-journal";
  EXPECT_TRUE(std::filesystem::exists(journal));
  EXPECT_EQ(testing::mode_of(journal), 0600u);
  // Ends the transaction before the lease gives the connection back.
  sqlite3_exec(lease->db(), "ROLLBACK", nullptr, nullptr, nullptr);
  ::umask(old_mask);
}

TEST(LocalStore, FailuresCarryThePathAndTheCause) {
  TempDir dir;
  // A store file that is not a database: the schema fails.
  testing::write_file(dir / "brelmor-client.db", std::string(4096, 'x'));
  auto pool = open_local_store(dir.path());
  ASSERT_FALSE(pool);
  const auto& chain = pool.error().chain();
  // The chain runs from the outermost text to the cause: the path, the failed step, then SQLite's
  // own message.
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0], "Base locale inaccessible : " + (dir / "brelmor-client.db").string());
  EXPECT_EQ(chain[1], "Échec de création des tables locales");
  EXPECT_EQ(chain[2], "file is not a database");

  // A folder where the file should be: the opening fails.
  TempDir other;
  std::filesystem::create_directory(other / "brelmor-client.db");
  auto failed = open_local_store(other.path());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Base locale inaccessible : " + (other / "brelmor-client.db").string());
  // One entry fewer than above: the opening itself fails, so the step that creates the tables adds
  // no text.
  EXPECT_EQ(failed.error().chain().size(), 2u);

  // A data folder that cannot be made: the system error alone.
  testing::write_file(dir / "plain", "");
  // A plain file stands where the parent folder should be, so creating the folder fails before a
  // store path is involved.
  auto no_dir = open_local_store(dir / "plain/sub");
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().chain().size(), 1u);
}

// SQLite sets foreign keys per connection and does not record them in the file, so checking one
// connection would say nothing about the others.
TEST(LocalStore, ForeignKeysAreOnForEveryConnection) {
  TempDir dir;
  auto pool = open_local_store(dir.path());
  ASSERT_TRUE(pool);
  std::vector<DbPool::Lease> leases;
  for (int i = 0; i < 4; ++i) {
    auto lease = (*pool)->acquire();
    ASSERT_TRUE(lease);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(lease->db(), "PRAGMA foreign_keys", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 1) << "connection " << i;
    sqlite3_finalize(s);
    // Keeps the lease, so the next turn must get a different connection; if it were given back,
    // the same one could be checked four times.
    leases.push_back(std::move(*lease));
  }
}

}  // namespace
}  // namespace brelmor::client::store
