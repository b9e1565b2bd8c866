// The outbox: the operations waiting for the WebSocket, in the order their
// inserts completed (`seq`, never reused thanks to AUTOINCREMENT).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/client/error.h"
#include "brelmor/client/store/db_pool.h"
#include "brelmor/client/store/queue_counts.h"
#include "brelmor/core/result.h"

namespace brelmor::client::store {

// Inserts one written client message (its compact JSON text) with the
// current time, then calls `fire_outbox_signal` once. A failed insert fires
// nothing.
Status queue_op(DbPool& pool, std::string_view payload_json, const std::function<void()>& fire_outbox_signal);

// The insert alone, on a connection the caller holds (inside its
// transaction), counted in `change` for in_transaction to apply; the caller
// fires the outbox signal once it has committed.
Status insert_outbox_row(sqlite3* db, std::string_view payload_json, QueueChange& change);

Expected<int64_t, Error> count_outbox(DbPool& pool);

// One row of the flush: its `seq`, and its payload or why it did not read.
struct OutboxRow {
  int64_t seq;
  Expected<std::string, Error> payload;
};

// Up to `limit` oldest rows whose `seq` is above `after_seq`, by ascending
// `seq`.
Expected<std::vector<OutboxRow>, Error> read_outbox_batch(DbPool& pool, int64_t limit,
                                                          int64_t after_seq = std::numeric_limits<int64_t>::min());
// Deletes every row with `seq` up to `last_seq`.
Status delete_outbox_through(DbPool& pool, int64_t last_seq);

}  // namespace brelmor::client::store
