// AnswerCache: the relay's successful GET answers on their way into
// `relay_cache`, and a small copy in memory of the answers read most, so
// that an offline read of a hot key is answered without the store.
//
// Promises:
// - An answer belongs to the session it came through: it is written to the
//   store, and served before it is written, only while that session is
//   still the held one and no reset came since its request started.
// - A reset empties the table, drops every answer still waiting, and no
//   write under way can land after it (the write checks, holding the
//   store's write turn, that no reset came since its request started; the
//   reset marks itself before it waits for that turn).
// - What is served from memory is what the store holds for the key (body,
//   content type and `stored_at`): the copy is filled from the rows the
//   program wrote or read and follows every write, trim and reset it makes.
//   A row changed from outside the program while it runs is not seen by a
//   copy already held.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brelmor/client/app_state.h"
#include "brelmor/client/error.h"
#include "brelmor/client/store/sync_meta.h"
#include "brelmor/core/result.h"

namespace brelmor::client::relay {

// One answer as the relay serves it from the cache.
struct KeptAnswer {
  std::string content_type;
  std::string body;
  std::string stored_at;  // when the answer came, in the store's date form
};

class AnswerCache : public std::enable_shared_from_this<AnswerCache> {
 public:
  AnswerCache(std::shared_ptr<store::DbPool> pool, std::shared_ptr<runtime::Guarded<AccountState>> account);

  // The count of resets so far; taken before a request's session is taken
  // and given back with its answer.
  uint64_t generation() const;

  // Keeps the answer to a GET of `key` that came through `session` at
  // `stored_at`, for a background job to write: nothing is kept when a reset
  // came since `generation`, when `session` is no longer held, or when the
  // answer is over the store's limit. A newer answer for a key still
  // waiting takes the older one's place.
  void keep(AccountSession session, uint64_t generation, std::string key, std::string_view content_type,
            std::string_view body, std::string stored_at);

  // What an offline read of `key` gets without the store: the answer that
  // came but is not written yet, else the copy in memory. Nothing when the
  // store must be read. Does not block.
  std::shared_ptr<const KeptAnswer> held(const std::string& key);

  // The store's answer for `key`, or for a weather grid of another box the
  // newest grid kept (waiting or stored); nothing when none. Blocks: run it
  // on the blocking pool.
  Expected<std::shared_ptr<const KeptAnswer>, Error> read(const std::string& key);

  // Empties `relay_cache` with the rest of the store's reset (see
  // reset_local_caches) and everything held here. Blocks.
  Expected<int64_t, Error> reset(store::RelayWrites relay_writes);

 private:
  struct Waiting {
    AccountSession session;
    uint64_t generation;
    std::shared_ptr<const KeptAnswer> answer;
  };
  using Writes = std::map<std::string, std::shared_ptr<const Waiting>>;

  // The hot answers, most recently used first. Bounded so that it never
  // holds much: at most 64 answers and 32 MiB of bodies in all, and no
  // answer over 4 MiB (a few large ones would push every hot one out).
  class Hot {
   public:
    std::shared_ptr<const KeptAnswer> find(const std::string& key);
    void put(const std::string& key, std::shared_ptr<const KeptAnswer> answer);
    void erase(const std::string& key);
    void clear();

   private:
    using Order = std::list<std::pair<std::string, std::shared_ptr<const KeptAnswer>>>;
    Order order_;
    std::unordered_map<std::string, Order::iterator> at_;
    size_t bytes_ = 0;
  };

  // Whether an answer not yet written may still be written or served; the
  // caller holds `mutex_`.
  bool current(const Waiting& w, const std::optional<AccountSession>& held) const;
  std::shared_ptr<const KeptAnswer> newest_unwritten(std::string_view prefix);
  void write_waiting(const std::string& key);
  // Drops what memory holds of the table: every copy and, with `writes`,
  // every answer not yet written. The caller holds `mutex_`.
  void forget(bool writes);

  const std::shared_ptr<store::DbPool> pool_;
  const std::shared_ptr<runtime::Guarded<AccountState>> account_;

  mutable std::mutex mutex_;
  uint64_t generation_ = 0;  // resets so far
  uint64_t changes_ = 0;     // changes to the table made by the program so far
  Writes waiting_;           // answers whose job has not started
  Writes writing_;           // answers whose job is writing them
  Hot hot_;
};

}  // namespace brelmor::client::relay
