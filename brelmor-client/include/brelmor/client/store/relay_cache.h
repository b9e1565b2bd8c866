// relay_cache: the remote API's answers kept for reading without a link,
// keyed by path and query. The table holds at most the newest 500 answers by
// `stored_at` and at most 256 MiB of answer bodies in all, the oldest going
// first; an answer over 4 MiB is never kept, so that one large answer
// cannot push every other one out.
#pragma once

#include <cstddef>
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

namespace brelmor::client::store {

inline constexpr int64_t kRelayCacheCapacity = 500;
inline constexpr int64_t kRelayCacheByteCapacity = int64_t{256} << 20;
inline constexpr std::size_t kRelayCacheAnswerLimit = std::size_t{4} << 20;

// Whether an answer body of `size` bytes may be kept at all.
constexpr bool relay_cache_keeps(std::size_t size) { return size <= kRelayCacheAnswerLimit; }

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
// drops the rows past the table's bounds, in one transaction: on any failure
// nothing of it remains. An answer over the limit writes nothing.
Status relay_cache_put(DbPool& pool, std::string_view key, std::string_view content_type,
                       std::span<const uint8_t> body, std::string_view stored_at);
Status relay_cache_put(DbPool& pool, std::string_view key, std::string_view content_type,
                       std::span<const uint8_t> body);
// The same two steps on `db`, a writer's connection inside the caller's
// transaction. Gives the keys that the bounds dropped (the written key among
// them when its answer is too old to be kept).
Expected<std::vector<std::string>, Error> relay_cache_put_in(sqlite3* db, std::string_view key,
                                                             std::string_view content_type,
                                                             std::span<const uint8_t> body,
                                                             std::string_view stored_at);
// The newest answer whose key starts with `prefix`, taken literally: "%",
// "_" and "\" in the prefix match only themselves.
Expected<std::optional<CachedAnswer>, Error> relay_cache_find_prefix(DbPool& pool, std::string_view prefix);
// The LIKE pattern for a literal prefix: "\" escaped first, then "%" and "_".
std::string like_prefix_pattern(std::string_view prefix);

}  // namespace brelmor::client::store
