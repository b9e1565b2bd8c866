/*
 * Holds the two queue lengths and the last reject in memory, so that reading them costs no query.
 * Writers adjust the values with apply after a change, while recount_queues reads them afresh from
 * the tables and hands them to record. A mutex guards the values and the flag that admits one
 * background recount at a time.
 */
#include "brelmor/client/store/queue_counts.h"

#include <algorithm>
#include <utility>

#include "brelmor/client/store/db_pool.h"
#include "brelmor/client/store/sync_meta.h"
#include "statement.h"

namespace brelmor::client::store {

namespace {

const Error kNotRead("files d'attente pas encore comptées");

void add(Expected<int64_t, Error>& count, int64_t delta) {
  // A count not read yet stays an error, since a delta has no base to add to. The result stops at
  // zero: 1 held and a delta of -3 give 0.
  if (count) *count = std::max<int64_t>(0, *count + delta);
}

template <class T>
void take(Expected<T, Error>& held, Expected<T, Error>&& read) {
  // A failed read never replaces a good value: with 4 held, an error leaves 4. It does replace an
  // older error.
  if (read || !held) held = std::move(read);
}

}  // namespace

QueueCounts::QueueCounts()
    : held_{Unexpected{kNotRead}, Unexpected{kNotRead}, Unexpected{kNotRead}} {}

QueueReading QueueCounts::get() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void QueueCounts::apply(const QueueChange& change) {
  std::lock_guard lock(mutex_);
  add(held_.outbox, change.outbox);
  add(held_.relay_outbox, change.relay_outbox);
  if (change.last_reject) held_.last_reject = std::optional<std::string>(*change.last_reject);
}

void QueueCounts::record(QueueReading reading) {
  std::lock_guard lock(mutex_);
  take(held_.outbox, std::move(reading.outbox));
  take(held_.relay_outbox, std::move(reading.relay_outbox));
  take(held_.last_reject, std::move(reading.last_reject));
}

bool QueueCounts::begin_recount() {
  std::lock_guard lock(mutex_);
  // Tested and set under one lock, so two callers cannot both get true; the one that does must
  // call end_recount, or later recounts are refused.
  if (recounting_) return false;
  recounting_ = true;
  return true;
}

void QueueCounts::end_recount() {
  std::lock_guard lock(mutex_);
  recounting_ = false;
}

void recount_queues(DbPool& pool) {
  // The write turn keeps the pool's other writers out from the counting until record is done, so
  // no change is missed or counted twice.
  auto lease = pool.acquire_writer();
  if (!lease) {
    const Error& e = lease.error();
    pool.queue_counts().record({Unexpected{e.context("Comptage des lignes de outbox impossible")},
                                Unexpected{e.context("Comptage des lignes de relay_outbox impossible")},
                                Unexpected{e}});
    return;
  }
  pool.queue_counts().record({count_rows(lease->db(), "outbox"), count_rows(lease->db(), "relay_outbox"),
                              meta_get_in(lease->db(), kRelayLastRejectKey)});
}

}  // namespace brelmor::client::store
