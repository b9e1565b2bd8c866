/*
 * Stores outgoing payloads as rows in the order of their seq, reads them back in batches and
 * deletes them up to a given seq. Writers hold the pool's write turn and keep the in-memory count
 * in step with the table.
 */
#include "brelmor/client/store/outbox.h"

#include <algorithm>

#include "brelmor/client/store/store_date.h"
#include "statement.h"

namespace brelmor::client::store {

Status queue_op(DbPool& pool, std::string_view payload_json, const std::function<void()>& fire_outbox_signal) {
  // Held until the return, so that no recount falls between the insert and apply. With 4 rows
  // held, a recount just after the insert would record 5, and apply would then make it 6.
  auto lease = pool.acquire_writer();
  if (!lease) return std::move(lease).error();
  QueueChange change;
  if (auto e = insert_outbox_row(lease->db(), payload_json, change); !e.ok()) return e;
  pool.queue_counts().apply(change);
  // Comes after the insert, which commits by itself as no transaction is opened here, so a reader
  // woken by the signal can find the row.
  if (fire_outbox_signal) fire_outbox_signal();
  return {};
}

// Only notes the new row in change; the caller applies it once the insert is final. A transaction
// rolled back afterwards thus leaves the held count untouched.
Status insert_outbox_row(sqlite3* db, std::string_view payload_json, QueueChange& change) {
  auto stmt = Statement::prepare(db, "INSERT INTO outbox (payload, created_at) VALUES (?, ?)");
  if (!stmt) return std::move(stmt).error();
  std::string now = current_store_date_text();
  stmt->bind(payload_json).bind(std::string_view(now));
  if (auto e = stmt->run(); !e.ok()) return e;
  ++change.outbox;
  return {};
}

Expected<int64_t, Error> count_outbox(DbPool& pool) { return count_rows(pool, "outbox"); }

// after_seq is exclusive: with rows 3, 5 and 6, a limit of 2 after 3 gives 5 and 6. Passing the
// last seq received continues from there.
Expected<std::vector<OutboxRow>, Error> read_outbox_batch(DbPool& pool, int64_t limit, int64_t after_seq) {
  auto lease = pool.acquire();
  if (!lease) return Unexpected{std::move(lease).error()};
  auto stmt = Statement::prepare(lease->db(), "SELECT seq, payload FROM outbox WHERE seq > ? ORDER BY seq ASC LIMIT ?");
  if (!stmt) return Unexpected{std::move(stmt).error()};
  stmt->bind(after_seq).bind(limit);
  std::vector<OutboxRow> rows;
  // Bounds the memory reserved, not the rows read: a limit of 5000 reserves 1024 places and the
  // vector grows from there.
  rows.reserve(static_cast<size_t>(std::clamp<int64_t>(limit, 0, 1024)));
  for (;;) {
    auto more = stmt->step();
    if (!more) return Unexpected{std::move(more).error()};
    if (!*more) break;
    auto seq = row_get_seq(stmt->row());
    if (!seq) return Unexpected{std::move(seq).error()};
    rows.push_back(OutboxRow{*seq, row_get_string(stmt->row(), "payload")});
  }
  return rows;
}

Status delete_outbox_through(DbPool& pool, int64_t last_seq) {
  auto lease = pool.acquire_writer();
  if (!lease) return std::move(lease).error();
  auto stmt = Statement::prepare(lease->db(), "DELETE FROM outbox WHERE seq <= ?");
  if (!stmt) return std::move(stmt).error();
  stmt->bind(last_seq);
  if (auto e = stmt->run(); !e.ok()) return e;
  // Read on the connection that ran the DELETE, before the lease ends and another statement can
  // change the number. Deleting through 5 with rows 3, 5 and 6 gives -2.
  pool.queue_counts().apply({.outbox = -sqlite3_changes64(lease->db())});
  return {};
}

}  // namespace brelmor::client::store
