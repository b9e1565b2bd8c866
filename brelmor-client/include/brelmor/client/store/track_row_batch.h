// Several changes of the `tracks` table in one transaction: row deletions
// and upserts, applied in the given order.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "brelmor/client/error.h"
#include "brelmor/client/store/db_pool.h"
#include "brelmor/core/model/track.h"

namespace brelmor::client::store {

struct TrackRowChange {
  std::string delete_id;               // when not empty: delete this row
  std::optional<model::Track> upsert;  // else: write this track
};

// The first change that fails ends the batch with its error; the changes
// before it are committed, those after it are not made. A track whose
// coordinates are not finite is such a failure.
Status write_track_rows(DbPool& pool, std::span<const TrackRowChange> changes);

}  // namespace brelmor::client::store
