#include "brelmor/client/store/sync_meta.h"

#include "brelmor/core/log.h"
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

namespace {

constexpr std::string_view relay_log_target = "brelmor_client::relay";

// Runs `sql` on `db`; the count of the first column of its first row when
// `count` is given.
Status run_step(sqlite3* db, const char* sql, int64_t* count = nullptr) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return std::move(stmt).error();
  if (!count) return stmt->run();
  auto row = stmt->step();
  if (!row) return std::move(row).error();
  *count = *row ? sqlite3_column_int64(stmt->row().statement(), 0) : 0;
  return std::nullopt;
}

// The reset in one transaction: the store is either fully reset or not at
// all. The relay's queued writes go only when `drop_relay_writes`; their
// count is returned.
Expected<int64_t, Error> reset(DbPool& pool, bool drop_relay_writes) {
  auto lease = pool.acquire_writer();
  if (!lease) return Unexpected{std::move(lease).error()};
  sqlite3* db = lease->db();
  int64_t dropped = 0;
  // IMMEDIATE takes the write lock at once, so the busy timeout applies to
  // the whole reset instead of failing half-way on a lock upgrade.
  if (auto e = run_step(db, "BEGIN IMMEDIATE")) return Unexpected{std::move(*e)};
  auto steps = [&]() -> Status {
    for (const char* sql : {"DELETE FROM relay_cache", "DELETE FROM tracks",
                            "DELETE FROM sync_meta WHERE key = 'last_sync'"})
      if (auto e = run_step(db, sql)) return e;
    if (drop_relay_writes) {
      if (auto e = run_step(db, "SELECT COUNT(*) FROM relay_outbox", &dropped)) return e;
      if (auto e = run_step(db, "DELETE FROM relay_outbox")) return e;
      if (dropped > 0) {
        auto note = Statement::prepare(db,
                                       "INSERT INTO sync_meta (key, value) VALUES ('relay_last_reject', ?)\n"
                                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        if (!note) return std::move(note).error();
        const std::string text =
            std::to_string(dropped) + " écriture(s) en attente abandonnée(s) : changement de compte";
        note->bind(std::string_view(text));
        if (auto e = note->run()) return e;
      }
    }
    return run_step(db, "COMMIT");
  };
  if (Status failed = steps()) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return Unexpected{std::move(*failed)};
  }
  if (dropped > 0)
    log::warn(relay_log_target, "Écritures en attente abandonnées au changement de compte",
              {{"count", std::to_string(dropped)}});
  return dropped;
}

}  // namespace

Status reset_local_caches(DbPool& pool) {
  auto done = reset(pool, false);
  if (!done) return std::move(done).error();
  return std::nullopt;
}

Expected<int64_t, Error> reset_local_caches_for_account(DbPool& pool) { return reset(pool, true); }

}  // namespace brelmor::client
