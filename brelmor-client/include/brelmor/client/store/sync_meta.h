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
#include "brelmor/core/result.h"

namespace brelmor::client {

// The value, or nothing when the key has no row; a value that is not TEXT
// is an error.
Expected<std::optional<std::string>, Error> meta_get(DbPool& pool, std::string_view key);
// Inserts the key, or replaces only its value.
Status meta_set(DbPool& pool, std::string_view key, std::string_view value);

// Forgets the picture (a new bubble): empties relay_cache and tracks and
// forgets "last_sync", all in one transaction. The outbox and the relay's
// queued writes are kept: they are the operator's own changes.
Status reset_local_caches(DbPool& pool);

// The same at a change of account, where the relay's queued writes go too
// (they were made under the former account): their count is returned, and
// when there were any, a warning is logged and the last relay refusal says
// "{n} écriture(s) en attente abandonnée(s) : changement de compte".
Expected<int64_t, Error> reset_local_caches_for_account(DbPool& pool);

}  // namespace brelmor::client
