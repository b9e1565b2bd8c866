#include "brelmor/client/store/relay_cache.h"

#include <algorithm>

#include "brelmor/client/store/store_date.h"
#include "statement.h"

namespace brelmor::client::store {

Expected<CachedAnswer, Error> relay_cache_from_row(const Row& row) {
  auto content_type = row_get_string(row, "content_type");
  if (!content_type) return Unexpected{std::move(content_type).error()};
  auto body = row_get_body_blob(row);
  if (!body) return Unexpected{std::move(body).error()};
  auto stored_at = row_get_string(row, "stored_at");
  if (!stored_at) return Unexpected{std::move(stored_at).error()};
  return CachedAnswer{std::move(*content_type), std::move(*body), std::move(*stored_at)};
}

namespace {

Expected<std::optional<CachedAnswer>, Error> one_answer(DbPool& pool, std::string_view sql, std::string_view bound) {
  auto lease = pool.acquire();
  if (!lease) return Unexpected{std::move(lease).error()};
  auto stmt = Statement::prepare(lease->db(), sql);
  if (!stmt) return Unexpected{std::move(stmt).error()};
  stmt->bind(bound);
  auto row = stmt->step();
  if (!row) return Unexpected{std::move(row).error()};
  if (!*row) return std::optional<CachedAnswer>();
  auto answer = relay_cache_from_row(stmt->row());
  if (!answer) return Unexpected{std::move(answer).error()};
  return std::optional<CachedAnswer>(std::move(*answer));
}

}  // namespace

Expected<std::optional<CachedAnswer>, Error> relay_cache_get(DbPool& pool, std::string_view key) {
  return one_answer(pool, "SELECT content_type, body, stored_at FROM relay_cache WHERE key = ?", key);
}

Status relay_cache_put(DbPool& pool, std::string_view key, std::string_view content_type,
                       std::span<const uint8_t> body) {
  return relay_cache_put(pool, key, content_type, body, current_store_date_text());
}

Status relay_cache_put(DbPool& pool, std::string_view key, std::string_view content_type,
                       std::span<const uint8_t> body, std::string_view stored_at) {
  // The upsert and the trim go together or not at all: a failed trim must
  // not leave the table past its bounds.
  return in_transaction(pool, [&](sqlite3* db) -> Status {
    auto dropped = relay_cache_put_in(db, key, content_type, body, stored_at);
    if (!dropped) return std::move(dropped).error();
    return {};
  });
}

Expected<std::vector<std::string>, Error> relay_cache_put_in(sqlite3* db, std::string_view key,
                                                             std::string_view content_type,
                                                             std::span<const uint8_t> body,
                                                             std::string_view stored_at) {
  std::vector<std::string> dropped;
  if (!relay_cache_keeps(body.size())) return dropped;
  auto put = Statement::prepare(db,
                                "INSERT INTO relay_cache (key, content_type, body, stored_at) VALUES (?, ?, ?, ?)\n"
                                "ON CONFLICT(key) DO UPDATE SET content_type = excluded.content_type,\n"
                                "body = excluded.body, stored_at = excluded.stored_at");
  if (!put) return Unexpected{std::move(put).error()};
  put->bind(key).bind(content_type).bind(body).bind(stored_at);
  if (auto e = put->run(); !e.ok()) return Unexpected{std::move(e).error()};
  // Counted from the newest row down: a row goes once it is past the 500th
  // or once the bodies down to it pass the byte bound, so the oldest go
  // first. The order is made here rather than by SQLite: sorting the rows,
  // for a window or an ORDER BY, carries every body along, while a plain
  // scan reads a blob's length without its bytes.
  struct Kept {
    std::string stored_at, key;
    int64_t size;
  };
  std::vector<Kept> rows;
  auto sizes = Statement::prepare(db, "SELECT key, stored_at, length(body) AS size FROM relay_cache");
  if (!sizes) return Unexpected{std::move(sizes).error()};
  for (;;) {
    auto more = sizes->step();
    if (!more) return Unexpected{std::move(more).error()};
    if (!*more) break;
    auto k = row_get_string(sizes->row(), "key");
    if (!k) return Unexpected{std::move(k).error()};
    auto at = row_get_string(sizes->row(), "stored_at");
    if (!at) return Unexpected{std::move(at).error()};
    rows.push_back({std::move(*at), std::move(*k), sqlite3_column_int64(sizes->row().statement(), 2)});
  }
  std::sort(rows.begin(), rows.end(), [](const Kept& a, const Kept& b) {
    return a.stored_at != b.stored_at ? a.stored_at > b.stored_at : a.key < b.key;
  });
  int64_t bytes = 0;
  for (size_t n = 0; n < rows.size(); ++n) {
    bytes += rows[n].size;
    if (static_cast<int64_t>(n) < kRelayCacheCapacity && bytes <= kRelayCacheByteCapacity) continue;
    auto drop = Statement::prepare(db, "DELETE FROM relay_cache WHERE key = ?");
    if (!drop) return Unexpected{std::move(drop).error()};
    drop->bind(std::string_view(rows[n].key));
    if (auto e = drop->run(); !e.ok()) return Unexpected{std::move(e).error()};
    dropped.push_back(std::move(rows[n].key));
  }
  return dropped;
}

std::string like_prefix_pattern(std::string_view prefix) {
  // The escape character itself goes first, or the escapes added for "%" and
  // "_" would be doubled.
  std::string p = replace_char(prefix, '\\', "\\\\");
  p = replace_char(p, '%', "\\%");
  p = replace_char(p, '_', "\\_");
  p += '%';
  return p;
}

Expected<std::optional<CachedAnswer>, Error> relay_cache_find_prefix(DbPool& pool, std::string_view prefix) {
  std::string pattern = like_prefix_pattern(prefix);
  return one_answer(pool,
                    "SELECT content_type, body, stored_at FROM relay_cache WHERE key LIKE ? ESCAPE '\\' "
                    "ORDER BY stored_at DESC LIMIT 1",
                    pattern);
}

}  // namespace brelmor::client::store
