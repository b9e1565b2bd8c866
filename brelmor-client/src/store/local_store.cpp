/*
 * Opens the local database in the data folder and makes it ready for use. The steps depend on each
 * other: the folder must exist before the pool creates its file in it, and the tables before their
 * rows are counted. A failure in the first three steps ends the opening with an error.
 */
#include "brelmor/client/store/local_store.h"

#include <system_error>

#include "brelmor/client/files/own_files.h"
#include "brelmor/client/store/queue_counts.h"

namespace brelmor::client::store {

// The five CREATE TABLE IF NOT EXISTS statements, run as one batch.
const char* const kSchemaBatch =
    "CREATE TABLE IF NOT EXISTS tracks (id TEXT PRIMARY KEY, json TEXT NOT NULL, updated_at TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, payload TEXT NOT NULL, "
    "created_at TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS sync_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS relay_cache (key TEXT PRIMARY KEY, content_type TEXT NOT NULL, "
    "body BLOB NOT NULL, stored_at TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS relay_outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, method TEXT NOT NULL, "
    "path TEXT NOT NULL, content_type TEXT, body BLOB NOT NULL, created_at TEXT NOT NULL);\n";

Status create_schema(DbPool& pool) {
  auto lease = pool.acquire_writer();
  if (!lease) return std::move(lease).error();
  char* message = nullptr;
  // Running this at every start is harmless, as tables already there are skipped with their rows.
  // For the same reason a column added to the batch does not reach a database that already has the
  // table.
  if (sqlite3_exec(lease->db(), kSchemaBatch, nullptr, nullptr, &message) != SQLITE_OK) {
    // The error is built before message is freed; when SQLite gave no message, the connection's
    // own last error is used.
    Error e(message ? message : sqlite3_errmsg(lease->db()));
    sqlite3_free(message);
    return e;
  }
  return {};
}

Expected<std::shared_ptr<DbPool>, Error> open_local_store(const std::filesystem::path& data_dir,
                                                          DbPoolOptions options) {
  if (auto e = files::create_private_dirs(data_dir); !e.ok()) return Unexpected{std::move(e).error()};
  std::filesystem::path file = data_dir / kStoreFileName;
  std::string context = "Base locale inaccessible : " + file.string();
  auto pool = DbPool::open(file, options);
  if (!pool) return Unexpected{std::move(pool).error().context(context)};
  if (auto e = create_schema(**pool); !e.ok())
    return Unexpected{std::move(e).error().context("Échec de création des tables locales").context(context)};
  // Returns nothing to check: a failed count is recorded as an error in the pool's queue counts
  // and the store still opens. The write turn it needs was given back when create_schema returned.
  recount_queues(**pool);
  return pool;
}

}  // namespace brelmor::client::store
