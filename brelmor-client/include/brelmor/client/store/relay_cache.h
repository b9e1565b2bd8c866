// relay_cache: the remote API's answers kept for reading without a link,
// keyed by path and query; the newest 500 by `stored_at` are kept.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/client/error.h"
#include "brelmor/client/store/db_pool.h"
#include "brelmor/client/store/row.h"
#include "brelmor/core/result.h"

namespace brelmor::client {

inline constexpr int64_t relay_cache_capacity = 500;

struct CachedAnswer {
  std::string content_type;
  std::vector<uint8_t> body;
  std::string stored_at;  // as stored
};

// Reads content_type, body and stored_at of a row, in that order.
Expected<CachedAnswer, Error> relay_cache_from_row(const Row& row);

Expected<std::optional<CachedAnswer>, Error> relay_cache_get(DbPool& pool, std::string_view key);
// Stores (or replaces) the answer under `key` with the time it came
// (`stored_at`, in the store's date form; the current time without it), then
// drops every row but the newest `relay_cache_capacity`, in one transaction:
// on any failure nothing of it remains.
Status relay_cache_put(DbPool& pool, std::string_view key, std::string_view content_type,
                       std::span<const uint8_t> body, std::string_view stored_at);
Status relay_cache_put(DbPool& pool, std::string_view key, std::string_view content_type,
                       std::span<const uint8_t> body);
// The newest answer whose key starts with `prefix`, taken literally: "%",
// "_" and "\" in the prefix match only themselves.
Expected<std::optional<CachedAnswer>, Error> relay_cache_find_prefix(DbPool& pool, std::string_view prefix);
// The LIKE pattern for a literal prefix: "\" escaped first, then "%" and "_".
std::string like_prefix_pattern(std::string_view prefix);

}  // namespace brelmor::client
