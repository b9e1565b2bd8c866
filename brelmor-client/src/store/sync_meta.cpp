#include "brelmor/client/store/sync_meta.h"

#include "statement.h"

namespace brelmor::client {

Expected<std::optional<std::string>, Error> meta_get(DbPool& pool, std::string_view key) {
  auto lease = pool.acquire();
  if (!lease) return Unexpected{std::move(lease).error()};
  auto stmt = Statement::prepare(lease->db(), "SELECT value FROM sync_meta WHERE key = ?");
  if (!stmt) return Unexpected{std::move(stmt).error()};
  stmt->bind(key);
  auto row = stmt->step();
  if (!row) return Unexpected{std::move(row).error()};
  if (!*row) return std::optional<std::string>();
  auto value = row_get_string(stmt->row(), "value");
  if (!value) return Unexpected{std::move(value).error()};
  return std::optional<std::string>(std::move(*value));
}

Status meta_set(DbPool& pool, std::string_view key, std::string_view value) {
  auto lease = pool.acquire_writer();
  if (!lease) return std::move(lease).error();
  auto stmt = Statement::prepare(lease->db(),
                                 "INSERT INTO sync_meta (key, value) VALUES (?, ?)\n"
                                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!stmt) return std::move(stmt).error();
  stmt->bind(key).bind(value);
  return stmt->run();
}

Status reset_local_caches(DbPool& pool) {
  auto lease = pool.acquire_writer();
  if (!lease) return std::move(lease).error();
  sqlite3* db = lease->db();
  // IMMEDIATE takes the write lock at once, so the busy timeout applies to
  // the whole reset instead of failing half-way on a lock upgrade.
  static const char* const steps[] = {
      "DELETE FROM relay_cache",
      "DELETE FROM tracks",
      "DELETE FROM relay_outbox",
      "DELETE FROM sync_meta WHERE key = 'last_sync'",
  };
  if (auto e = Statement::prepare(db, "BEGIN IMMEDIATE"); !e) return std::move(e).error();
  else if (auto r = e->run()) return r;
  for (const char* sql : steps) {
    Status failed;
    auto stmt = Statement::prepare(db, sql);
    if (!stmt) {
      failed = std::move(stmt).error();
    } else {
      failed = stmt->run();
    }
    if (failed) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return failed;
    }
  }
  auto commit = Statement::prepare(db, "COMMIT");
  if (!commit) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::move(commit).error();
  }
  if (auto e = commit->run()) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return e;
  }
  return std::nullopt;
}

}  // namespace brelmor::client
