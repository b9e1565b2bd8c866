#include "brelmor/client/store/relay_cache.h"

#include "brelmor/client/store/store_date.h"
#include "statement.h"

namespace brelmor::client {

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
  auto lease = pool.acquire_writer();
  if (!lease) return std::move(lease).error();
  sqlite3* db = lease->db();
  // The upsert and the trim go together or not at all: a failed trim must
  // not leave the table one row past its bound.
  auto steps = [&]() -> Status {
    auto put = Statement::prepare(db,
                                  "INSERT INTO relay_cache (key, content_type, body, stored_at) VALUES (?, ?, ?, ?)\n"
                                  "ON CONFLICT(key) DO UPDATE SET content_type = excluded.content_type,\n"
                                  "body = excluded.body, stored_at = excluded.stored_at");
    if (!put) return std::move(put).error();
    put->bind(key).bind(content_type).bind(body).bind(stored_at);
    if (auto e = put->run(); !e.ok()) return e;
    auto trim = Statement::prepare(
        db, "DELETE FROM relay_cache WHERE key NOT IN (SELECT key FROM relay_cache ORDER BY stored_at DESC LIMIT ?)");
    if (!trim) return std::move(trim).error();
    trim->bind(relay_cache_capacity);
    if (auto e = trim->run(); !e.ok()) return e;
    auto commit = Statement::prepare(db, "COMMIT");
    if (!commit) return std::move(commit).error();
    return commit->run();
  };
  auto begin = Statement::prepare(db, "BEGIN IMMEDIATE");
  if (!begin) return std::move(begin).error();
  if (auto e = begin->run(); !e.ok()) return e;
  Status failed = steps();
  if (!failed.ok()) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return failed;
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

}  // namespace brelmor::client
