#include "brelmor/client/store/track_row_batch.h"

#include "brelmor/client/store/store_date.h"
#include "brelmor/core/model/track_json.h"
#include "statement.h"

namespace brelmor::client {

namespace {

Status run_one(sqlite3* db, const TrackRowChange& change) {
  if (!change.upsert) {
    auto stmt = Statement::prepare(db, "DELETE FROM tracks WHERE id = ?");
    if (!stmt) return std::move(stmt).error();
    stmt->bind(std::string_view(change.delete_id));
    return stmt->run();
  }
  const model::Track& track = *change.upsert;
  if (!model::has_finite_coordinates(track))
    return Error("Piste " + track.id + " refusée : latitude ou longitude non finie");
  std::string json = model::track_to_json(track);
  std::string updated_at = store_date_text(track.updated_at);
  auto stmt = Statement::prepare(db,
                                 "INSERT INTO tracks (id, json, updated_at) VALUES (?, ?, ?)\n"
                                 "ON CONFLICT(id) DO UPDATE SET json = excluded.json, updated_at = excluded.updated_at");
  if (!stmt) return std::move(stmt).error();
  stmt->bind(std::string_view(track.id)).bind(std::string_view(json)).bind(std::string_view(updated_at));
  return stmt->run();
}

}  // namespace

Status write_track_rows(DbPool& pool, std::span<const TrackRowChange> changes) {
  if (changes.empty()) return std::nullopt;
  auto lease = pool.acquire_writer();
  if (!lease) return std::move(lease).error();
  sqlite3* db = lease->db();
  if (auto begin = Statement::prepare(db, "BEGIN IMMEDIATE"); !begin) return std::move(begin).error();
  else if (auto e = begin->run()) return e;
  Status failed;
  for (const TrackRowChange& change : changes) {
    if ((failed = run_one(db, change))) break;
  }
  // What came before a failure stays written.
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Error e = sqlite_error(db);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return failed ? failed : Status(std::move(e));
  }
  return failed;
}

}  // namespace brelmor::client
