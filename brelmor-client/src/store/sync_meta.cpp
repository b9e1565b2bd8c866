/*
 * Keeps named texts in sync_meta and clears the local tables in a single transaction. The forms
 * ending in _in work on a connection the caller holds, so they can join its transaction, while the
 * pool forms lease their own. The last-reject text is also mirrored in the pool's queue counts,
 * which are updated only after the database write has succeeded. Code that writes that key through
 * meta_set_in must carry the change to the counts itself, as the reset does.
 */
#include "brelmor/client/store/sync_meta.h"

#include "statement.h"

namespace brelmor::client::store {

Expected<std::optional<std::string>, Error> meta_get(DbPool& pool, std::string_view key) {
  auto lease = pool.acquire();
  if (!lease) return Unexpected{std::move(lease).error()};
  return meta_get_in(lease->db(), key);
}

Expected<std::optional<std::string>, Error> meta_get_in(sqlite3* db, std::string_view key) {
  auto stmt = Statement::prepare(db, "SELECT value FROM sync_meta WHERE key = ?");
  if (!stmt) return Unexpected{std::move(stmt).error()};
  stmt->bind(key);
  auto row = stmt->step();
  if (!row) return Unexpected{std::move(row).error()};
  // An unknown key gives an empty optional, distinct from a stored empty text.
  if (!*row) return std::optional<std::string>();
  auto value = row_get_string(stmt->row(), "value");
  if (!value) return Unexpected{std::move(value).error()};
  return std::optional<std::string>(std::move(*value));
}

Status meta_set(DbPool& pool, std::string_view key, std::string_view value) {
  auto lease = pool.acquire_writer();
  if (!lease) return std::move(lease).error();
  if (auto e = meta_set_in(lease->db(), key, value); !e.ok()) return e;
  if (key == kRelayLastRejectKey) pool.queue_counts().apply({.last_reject = std::string(value)});
  return {};
}

Status meta_set_in(sqlite3* db, std::string_view key, std::string_view value) {
  auto stmt = Statement::prepare(db,
                                 "INSERT INTO sync_meta (key, value) VALUES (?, ?)\n"
                                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!stmt) return std::move(stmt).error();
  stmt->bind(key).bind(value);
  return stmt->run();
}

// Returns how many pending writes were dropped, which is 0 when they are kept.
Expected<int64_t, Error> reset_local_caches(DbPool& pool, RelayWrites relay_writes) {
  auto lease = pool.acquire_writer();
  if (!lease) return Unexpected{std::move(lease).error()};
  sqlite3* db = lease->db();
  auto run = [db](const char* sql) -> Status {
    auto stmt = Statement::prepare(db, sql);
    if (!stmt) return std::move(stmt).error();
    return stmt->run();
  };
  // IMMEDIATE takes the write lock at once, so the busy timeout applies to
  // the whole reset instead of failing half-way on a lock upgrade.
  if (auto e = run("BEGIN IMMEDIATE"); !e.ok()) return Unexpected{std::move(e).error()};
  // Failures between BEGIN and the end of COMMIT go through here, or the connection would return
  // to the pool with its transaction open. The result of the rollback is ignored so that the first
  // error is the one reported.
  auto fail = [db](Error e) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return Unexpected{std::move(e)};
  };
  int64_t dropped = 0;
  if (relay_writes == RelayWrites::drop) {
    // The alias lets row_get_seq read the count. The write lock is already held, so no other
    // connection can add a row between this count and the delete below.
    auto count = Statement::prepare(db, "SELECT COUNT(*) AS seq FROM relay_outbox");
    if (!count) return fail(std::move(count).error());
    auto row = count->step();
    if (!row) return fail(std::move(row).error());
    auto n = row_get_seq(count->row());
    if (!n) return fail(std::move(n).error());
    dropped = *n;
  }
  // Of sync_meta only last_sync goes; the other keys stay.
  static const char* const steps[] = {
      "DELETE FROM relay_cache",
      "DELETE FROM tracks",
      "DELETE FROM sync_meta WHERE key = 'last_sync'",
  };
  for (const char* sql : steps)
    if (auto e = run(sql); !e.ok()) return fail(std::move(e).error());
  QueueChange change;
  if (relay_writes == RelayWrites::drop) {
    if (auto e = run("DELETE FROM relay_outbox"); !e.ok()) return fail(std::move(e).error());
    // Read right after the delete, since the insert below replaces the connection's change count.
    // Three pending rows give -3.
    change.relay_outbox = -sqlite3_changes64(db);
    // With nothing dropped, an earlier last-reject text is left in place.
    if (dropped > 0) {
      change.last_reject = std::to_string(dropped) + " écriture(s) en attente abandonnée(s) : changement de compte";
      if (auto e = meta_set_in(db, kRelayLastRejectKey, *change.last_reject); !e.ok())
        return fail(std::move(e).error());
    }
  }
  if (auto e = run("COMMIT"); !e.ok()) return fail(std::move(e).error());
  // Applied after the commit, so a reset that was rolled back leaves the counts alone.
  pool.queue_counts().apply(change);
  return dropped;
}

Status reset_local_caches(DbPool& pool) {
  auto r = reset_local_caches(pool, RelayWrites::drop);
  if (!r) return std::move(r).error();
  return {};
}

}  // namespace brelmor::client::store
