// The local store: the database "brelmor-client.db" beside the settings
// file, holding the tables tracks, outbox, sync_meta, relay_cache and
// relay_outbox. Opening creates the folder, the file and the tables that are
// missing; tables created earlier are kept as they are.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "brelmor/client/error.h"
#include "brelmor/client/store/db_pool.h"
#include "brelmor/core/result.h"

namespace brelmor::client::store {

inline constexpr std::string_view kStoreFileName = "brelmor-client.db";

// Runs the five CREATE TABLE IF NOT EXISTS statements, as one batch, on one
// connection of the pool.
Status create_schema(DbPool& pool);

// Creates `data_dir` (and missing parents), opens the store in it, runs the
// schema and takes the first reading of the queues' counts (a reading that
// fails is kept in the counts, not returned). Errors: the system error when the folder cannot be made;
// "Base locale inaccessible : {path}" over the cause, with "Échec de
// création des tables locales" in between when the schema fails.
Expected<std::shared_ptr<DbPool>, Error> open_local_store(const std::filesystem::path& data_dir,
                                                          DbPoolOptions options = {});

}  // namespace brelmor::client::store
