/*
 * Writes a list of track upserts and deletes in one transaction, in the order given, and stops at
 * the first that fails. The order counts when two changes touch the same id, because the later one
 * decides what remains.
 */
#include "brelmor/client/store/track_row_batch.h"

#include "brelmor/client/store/track_rows.h"
#include "statement.h"

namespace brelmor::client::store {

namespace {

Status run_one(sqlite3* db, const TrackRowChange& change) {
  // A change without a track to upsert is a delete of delete_id.
  if (!change.upsert) return delete_stored_track(db, change.delete_id);
  return upsert_track_row(db, *change.upsert);
}

}  // namespace

Status write_track_rows(DbPool& pool, std::span<const TrackRowChange> changes) {
  if (changes.empty()) return {};
  auto lease = pool.acquire_writer();
  if (!lease) return std::move(lease).error();
  sqlite3* db = lease->db();
  if (auto begin = Statement::prepare(db, "BEGIN IMMEDIATE"); !begin) return std::move(begin).error();
  else if (auto e = begin->run(); !e.ok()) return e;
  Status failed;
  for (const TrackRowChange& change : changes) {
    failed = run_one(db, change);
    if (!failed.ok()) break;
  }
  // What came before a failure stays written.
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Error e = sqlite_error(db);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    // A row's failure came before the commit's, so it is the one reported.
    return !failed.ok() ? failed : Status(std::move(e));
  }
  return failed;
}

}  // namespace brelmor::client::store
