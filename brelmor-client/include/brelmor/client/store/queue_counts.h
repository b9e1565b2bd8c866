// QueueCounts: how many rows wait in the store's two queues (`outbox` for
// the WebSocket, `relay_outbox` for the relay) and the relay's last refusal
// ("relay_last_reject" in sync_meta), held in memory so that the status
// routes answer without the store. Those routes are polled every few
// seconds; a count taken in the store for each poll would wait, while
// another process holds the file, on the threads that the other routes need.
//
// The readings are taken when the store opens (open_local_store). From then
// on every function of the store that adds or removes those rows, or writes
// the refusal, applies its change here once its transaction has committed
// and before it gives the pool's write turn back: the changes apply one at a
// time in the order of the commits, so the counts are those of the file and
// never go below zero. Rows written around the store's functions (another
// process, SQL of one's own) are seen at the next reading only.
//
// A reading that failed stays failed, and is said so, until a later reading
// succeeds; a change does not move a count that is not known. Reading again
// is recount_queues(), which holds the write turn so that no commit falls
// between its read and its record. It is asked for by the status routes
// (held_queue_reading, app_state.h): a poll that finds a value missing
// starts one reading in the background, never more than one at a time, and
// answers at once with what is held. The page polls every few seconds, so a
// store mended by hand reads again within a poll or two, and a store that
// stays broken costs one reading at a time, never a queue of them.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "brelmor/client/error.h"
#include "brelmor/core/result.h"

namespace brelmor::client::store {

class DbPool;

// The sync_meta key of the relay's last refusal.
inline constexpr std::string_view kRelayLastRejectKey = "relay_last_reject";

// What one committed change did: rows added to each queue (negative when
// removed), and the refusal's new text when it wrote one.
struct QueueChange {
  int64_t outbox = 0;
  int64_t relay_outbox = 0;
  std::optional<std::string> last_reject;
};

// Each value as held, or why it could not be read. The refusal is absent
// when its key has no row.
struct QueueReading {
  Expected<int64_t, Error> outbox;
  Expected<int64_t, Error> relay_outbox;
  Expected<std::optional<std::string>, Error> last_reject;

  bool whole() const { return outbox && relay_outbox && last_reject; }
};

class QueueCounts {
 public:
  // Nothing read yet: each value is an error until the first reading.
  QueueCounts();
  QueueCounts(const QueueCounts&) = delete;
  QueueCounts& operator=(const QueueCounts&) = delete;

  QueueReading get() const;

  // Called by the store's writers only, after their commit, under the
  // write turn.
  void apply(const QueueChange& change);
  // A fresh reading: each value read replaces the held one; a value that
  // failed replaces only a failed one (a known count has followed every
  // commit since it was read).
  void record(QueueReading reading);

  // True for the one caller that is to start a reading again, until it
  // calls end_recount(): however many polls find a value missing, one
  // reading at a time is asked of the store.
  bool begin_recount();
  void end_recount();

 private:
  mutable std::mutex mutex_;
  QueueReading held_;
  bool recounting_ = false;
};

// Reads the three values from the file, holding the pool's write turn, and
// records them in the pool's counts. Blocks: run it off the io threads.
void recount_queues(DbPool& pool);

}  // namespace brelmor::client::store
