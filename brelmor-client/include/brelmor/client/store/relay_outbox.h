// relay_outbox: the remote API writes waiting for the link, replayed in
// `seq` order (never reused thanks to AUTOINCREMENT).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/client/error.h"
#include "brelmor/client/store/db_pool.h"
#include "brelmor/core/result.h"

namespace brelmor::client::store {

struct RelayOutboxRow {
  int64_t seq;
  std::string method;
  std::string path;
  std::optional<std::string> content_type;
  std::vector<uint8_t> body;
};

// Queues one write with the current time; an absent content type is NULL.
Status relay_outbox_push(DbPool& pool, std::string_view method, std::string_view path,
                         std::optional<std::string_view> content_type, std::span<const uint8_t> body);
// The oldest queued write, or nothing.
Expected<std::optional<RelayOutboxRow>, Error> relay_outbox_front(DbPool& pool);
Status relay_outbox_delete(DbPool& pool, int64_t seq);
// A refused write: its record goes under `record_key` in sync_meta and its
// row leaves, in one transaction, so that after a crash the row is either
// still queued with no record or gone with its record.
Status relay_outbox_refuse(DbPool& pool, int64_t seq, std::string_view record_key, std::string_view record);
Expected<int64_t, Error> relay_outbox_count(DbPool& pool);

}  // namespace brelmor::client::store
