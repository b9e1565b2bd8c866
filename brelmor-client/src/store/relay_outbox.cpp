/*
 * Keeps pending writes in a table that works as a queue: a push appends a row, the front is the
 * row with the lowest seq, and a row leaves by a plain delete or by a refusal that also stores a
 * record of it. Reading the front removes nothing, so the same row comes back until a caller
 * deletes it by its seq. Changes in the number of rows are also passed on as a QueueChange for the
 * pool's queue counts.
 */
#include "brelmor/client/store/relay_outbox.h"

#include "brelmor/client/store/store_date.h"
#include "brelmor/client/store/sync_meta.h"
#include "statement.h"

namespace brelmor::client::store {

Status relay_outbox_push(DbPool& pool, std::string_view method, std::string_view path,
                         std::optional<std::string_view> content_type, std::span<const uint8_t> body) {
  auto lease = pool.acquire_writer();
  if (!lease) return std::move(lease).error();
  auto stmt = Statement::prepare(
      lease->db(), "INSERT INTO relay_outbox (method, path, content_type, body, created_at) VALUES (?, ?, ?, ?, ?)");
  if (!stmt) return std::move(stmt).error();
  std::string now = current_store_date_text();
  stmt->bind(method).bind(path).bind(content_type).bind(body).bind(std::string_view(now));
  if (auto e = stmt->run(); !e.ok()) return e;
  // Reached only once the insert has succeeded, so a failed push leaves the counts as they were.
  pool.queue_counts().apply({.relay_outbox = 1});
  return {};
}

Expected<std::optional<RelayOutboxRow>, Error> relay_outbox_front(DbPool& pool) {
  auto lease = pool.acquire();
  if (!lease) return Unexpected{std::move(lease).error()};
  auto stmt = Statement::prepare(
      lease->db(), "SELECT seq, method, path, content_type, body FROM relay_outbox ORDER BY seq ASC LIMIT 1");
  if (!stmt) return Unexpected{std::move(stmt).error()};
  auto more = stmt->step();
  if (!more) return Unexpected{std::move(more).error()};
  // An empty queue is a success with an empty optional, which callers can tell from an error.
  if (!*more) return std::optional<RelayOutboxRow>();
  Row row = stmt->row();
  auto seq = row_get_seq(row);
  if (!seq) return Unexpected{std::move(seq).error()};
  auto method = row_get_string(row, "method");
  if (!method) return Unexpected{std::move(method).error()};
  auto path = row_get_string(row, "path");
  if (!path) return Unexpected{std::move(path).error()};
  // Only this column may be NULL: a push without a content type binds NULL here.
  auto content_type = row_get_optional_string(row, "content_type");
  if (!content_type) return Unexpected{std::move(content_type).error()};
  auto body = row_get_body_blob(row);
  if (!body) return Unexpected{std::move(body).error()};
  return std::optional<RelayOutboxRow>(
      RelayOutboxRow{*seq, std::move(*method), std::move(*path), std::move(*content_type), std::move(*body)});
}

namespace {

Status delete_row(sqlite3* db, int64_t seq, QueueChange& change) {
  auto stmt = Statement::prepare(db, "DELETE FROM relay_outbox WHERE seq = ?");
  if (!stmt) return std::move(stmt).error();
  stmt->bind(seq);
  if (auto e = stmt->run(); !e.ok()) return e;
  // Counts the rows really deleted: a present seq gives -1, an unknown one 0, so a repeated delete
  // does not count down twice. It must be read before another write on this connection replaces
  // the number.
  change.relay_outbox -= sqlite3_changes64(db);
  return {};
}

}  // namespace

Status relay_outbox_delete(DbPool& pool, int64_t seq) {
  auto lease = pool.acquire_writer();
  if (!lease) return std::move(lease).error();
  QueueChange change;
  if (auto e = delete_row(lease->db(), seq, change); !e.ok()) return e;
  pool.queue_counts().apply(change);
  return {};
}

Status relay_outbox_refuse(DbPool& pool, int64_t seq, std::string_view record_key, std::string_view record) {
  QueueChange change;
  // Only this key is mirrored in the queue counts; a record under another key goes to sync_meta
  // alone.
  if (record_key == kRelayLastRejectKey) change.last_reject = std::string(record);
  // The record and the delete share one transaction, so a refused write does not leave the queue
  // without its record.
  return in_transaction(pool, change, [&](sqlite3* db) -> Status {
    if (auto e = meta_set_in(db, record_key, record); !e.ok()) return e;
    return delete_row(db, seq, change);
  });
}

Expected<int64_t, Error> relay_outbox_count(DbPool& pool) { return count_rows(pool, "relay_outbox"); }

}  // namespace brelmor::client::store
