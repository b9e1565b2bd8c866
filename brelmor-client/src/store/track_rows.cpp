/*
 * Stores each track as its id, the whole track as JSON, and its update date. Writes refuse
 * coordinates that are not finite, and loading skips rows that cannot be decoded. The writes come
 * in a pool form, which leases the writer, and a connection form, which can join a caller's
 * transaction.
 */
#include "brelmor/client/store/track_rows.h"

#include <string>

#include "brelmor/client/store/store_date.h"
#include "brelmor/core/log.h"
#include "brelmor/core/model/track_json.h"
#include "statement.h"

namespace brelmor::client::store {

namespace {

constexpr std::string_view kLogTarget = "brelmor_client::store";

}  // namespace

// A missing column and bad JSON both give nullopt, so the reason is lost here; load_stored_tracks
// works it out again for its log.
std::optional<model::Track> track_from_row(const Row& row) {
  auto text = row_get_string(row, "json");
  if (!text) return std::nullopt;
  auto track = model::deserialize_track_json(*text);
  if (!track) return std::nullopt;
  return std::move(*track);
}

Status upsert_track_row(DbPool& pool, const model::Track& track) {
  // Checked before the lease, so a refused track does not wait for the writer.
  if (!model::has_finite_coordinates(track))
    return Error("Piste " + track.id + " refusée : latitude ou longitude non finie");
  auto lease = pool.acquire_writer();
  if (!lease) return std::move(lease).error();
  return upsert_track_row(lease->db(), track);
}

Status upsert_track_row(sqlite3* db, const model::Track& track) {
  // Checked here too, because the batch writer calls this form directly. JSON has no number for
  // NaN or infinity.
  if (!model::has_finite_coordinates(track))
    return Error("Piste " + track.id + " refusée : latitude ou longitude non finie");
  std::string json = model::track_to_json(track);
  // The upsert compares no dates: an older track replaces a newer row, so the caller must settle
  // which one wins.
  std::string updated_at = store_date_text(track.updated_at);
  auto stmt = Statement::prepare(db,
                                 "INSERT INTO tracks (id, json, updated_at) VALUES (?, ?, ?)\n"
                                 "ON CONFLICT(id) DO UPDATE SET json = excluded.json, updated_at = excluded.updated_at");
  if (!stmt) return std::move(stmt).error();
  stmt->bind(std::string_view(track.id)).bind(std::string_view(json)).bind(std::string_view(updated_at));
  return stmt->run();
}

Status delete_stored_track(DbPool& pool, std::string_view id) {
  auto lease = pool.acquire_writer();
  if (!lease) return std::move(lease).error();
  return delete_stored_track(lease->db(), id);
}

// Deleting an id that has no row is a success.
Status delete_stored_track(sqlite3* db, std::string_view id) {
  auto stmt = Statement::prepare(db, "DELETE FROM tracks WHERE id = ?");
  if (!stmt) return std::move(stmt).error();
  stmt->bind(id);
  return stmt->run();
}

Expected<std::vector<model::Track>, Error> load_stored_tracks(DbPool& pool) {
  auto lease = pool.acquire();
  if (!lease) return Unexpected{std::move(lease).error()};
  // The id comes along only to name a row that is skipped.
  auto stmt = Statement::prepare(lease->db(), "SELECT id, json FROM tracks");
  if (!stmt) return Unexpected{std::move(stmt).error()};
  std::vector<model::Track> tracks;
  for (;;) {
    auto more = stmt->step();
    // A failed step ends the load and discards the tracks read so far, unlike an unreadable row,
    // which costs only itself.
    if (!more) return Unexpected{std::move(more).error()};
    if (!*more) break;
    Row row = stmt->row();
    if (auto track = track_from_row(row)) {
      tracks.push_back(std::move(*track));
      continue;
    }
    std::string cause;
    // The text is decoded a second time only for a skipped row. If it can be read at all, decoding
    // is what failed, so there is an error to take.
    if (auto text = row_get_string(row, "json")) {
      cause = model::deserialize_track_json(*text).error().display();
    } else {
      cause = text.error().message();
    }
    // The id may be unreadable as well, in which case the log shows "?".
    auto id = row_get_string(row, "id");
    log::warn(kLogTarget, "Piste enregistrée illisible ignorée",
              {{"id", id ? *id : std::string("?")}, {"error", cause}});
  }
  return tracks;
}

}  // namespace brelmor::client::store
