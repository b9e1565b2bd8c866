// Track rows: the tracks kept across restarts, one row per id holding the
// track's compact JSON text and its `updated_at` in the store's date text.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "brelmor/client/error.h"
#include "brelmor/client/store/db_pool.h"
#include "brelmor/client/store/row.h"
#include "brelmor/core/model/track.h"
#include "brelmor/core/result.h"

namespace brelmor::client::store {

// The track held in the row's "json" column, or nothing when the column is
// missing, not TEXT, or does not read as a track.
std::optional<model::Track> track_from_row(const Row& row);

// Inserts the track, or replaces the json and updated_at of its id. A track
// whose latitude or longitude (now or in its trail) is not finite is refused
// before anything is written: its text would never read back.
Status upsert_track_row(DbPool& pool, const model::Track& track);

// Deletes the row of `id`; an id that is not stored is no error.
Status delete_stored_track(DbPool& pool, std::string_view id);

// The same two writes on a connection the caller holds, for a change that
// writes several rows in one transaction.
Status upsert_track_row(sqlite3* db, const model::Track& track);
Status delete_stored_track(sqlite3* db, std::string_view id);

// Every stored track that reads, in no particular order. A row that does not
// read is skipped with a warning naming its id, and stays in the table.
Expected<std::vector<model::Track>, Error> load_stored_tracks(DbPool& pool);

}  // namespace brelmor::client::store
