// sync_meta: the key-value facts of the synchronisation ("last_sync",
// "account_id", "relay_last_reject"), and the reset of the local caches
// that a change of account calls for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brelmor/client/error.h"
#include "brelmor/client/store/db_pool.h"
#include "brelmor/client/store/queue_counts.h"
#include "brelmor/core/result.h"

namespace brelmor::client::store {

// The value, or nothing when the key has no row; a value that is not TEXT
// is an error.
Expected<std::optional<std::string>, Error> meta_get(DbPool& pool, std::string_view key);
// Inserts the key, or replaces only its value.
Status meta_set(DbPool& pool, std::string_view key, std::string_view value);
// The same on `db`, a writer's connection, inside the caller's transaction;
// a caller that writes "relay_last_reject" puts it in its QueueChange.
Status meta_set_in(sqlite3* db, std::string_view key, std::string_view value);
// meta_get on a connection the caller holds.
Expected<std::optional<std::string>, Error> meta_get_in(sqlite3* db, std::string_view key);

// Empties relay_cache and tracks and forgets "last_sync", all in one
// transaction; the outbox is kept. The pending relay writes (relay_outbox)
// are kept, or dropped: then, when there were some, "relay_last_reject"
// becomes "{n} écriture(s) en attente abandonnée(s) : changement de compte"
// in the same transaction. Gives how many were dropped. The running
// program resets through the relay's AnswerCache (relay/answer_cache.h),
// which also drops the answers still on their way into relay_cache.
enum class RelayWrites { keep, drop };
Expected<int64_t, Error> reset_local_caches(DbPool& pool, RelayWrites relay_writes);

// The same, dropping the relay writes.
Status reset_local_caches(DbPool& pool);

}  // namespace brelmor::client::store
