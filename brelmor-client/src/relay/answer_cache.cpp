#include "brelmor/client/relay/answer_cache.h"

#include <span>
#include <utility>

#include "brelmor/client/account/current_session.h"
#include "brelmor/client/relay/relay.h"
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/store/relay_cache.h"
#include "brelmor/core/log.h"

namespace brelmor::client::relay {

namespace {

constexpr std::string_view kWeatherGridPrefix = "/api/v1/weather/grid?";

constexpr size_t kHotCountLimit = 64;
constexpr size_t kHotByteLimit = size_t{32} << 20;
constexpr size_t kHotAnswerLimit = size_t{4} << 20;

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::shared_ptr<const KeptAnswer> kept_of(store::CachedAnswer row) {
  return std::make_shared<const KeptAnswer>(KeptAnswer{
      std::move(row.content_type), std::string(row.body.begin(), row.body.end()), std::move(row.stored_at)});
}

}  // namespace

std::shared_ptr<const KeptAnswer> AnswerCache::Hot::find(const std::string& key) {
  auto at = at_.find(key);
  if (at == at_.end()) return nullptr;
  order_.splice(order_.begin(), order_, at->second);
  return at->second->second;
}

void AnswerCache::Hot::put(const std::string& key, std::shared_ptr<const KeptAnswer> answer) {
  erase(key);
  if (answer->body.size() > kHotAnswerLimit) return;
  bytes_ += answer->body.size();
  order_.emplace_front(key, std::move(answer));
  at_[key] = order_.begin();
  while (order_.size() > kHotCountLimit || bytes_ > kHotByteLimit) erase(order_.back().first);
}

void AnswerCache::Hot::erase(const std::string& key) {
  auto at = at_.find(key);
  if (at == at_.end()) return;
  bytes_ -= at->second->second->body.size();
  order_.erase(at->second);
  at_.erase(at);
}

void AnswerCache::Hot::clear() {
  order_.clear();
  at_.clear();
  bytes_ = 0;
}

AnswerCache::AnswerCache(std::shared_ptr<store::DbPool> pool, std::shared_ptr<runtime::Guarded<AccountState>> account)
    : pool_(std::move(pool)), account_(std::move(account)) {}

uint64_t AnswerCache::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool AnswerCache::current(const Waiting& w, const std::optional<AccountSession>& held) const {
  return w.generation == generation_ && held && account::same_session(*held, w.session);
}

void AnswerCache::keep(AccountSession session, uint64_t generation, std::string key, std::string_view content_type,
                       std::string_view body, std::string stored_at) {
  if (!store::relay_cache_keeps(body.size())) return;
  const std::optional<AccountSession> held = account::current_session(*account_);
  if (!held || !account::same_session(*held, session)) return;
  auto answer = std::make_shared<const KeptAnswer>(
      KeptAnswer{std::string(content_type), std::string(body), std::move(stored_at)});
  auto waiting = std::make_shared<const Waiting>(Waiting{std::move(session), generation, std::move(answer)});
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    auto [at, added] = waiting_.try_emplace(key, waiting);
    if (!added) {
      // Its job has not started yet: it writes this newer answer.
      at->second = std::move(waiting);
      return;
    }
  }
  // Written after the answer was sent to the page, by background jobs run in
  // the order given: a read repeated faster than the disk takes the writes
  // costs one write per key, not a growing queue.
  runtime::run_in_background("cache du relais",
                             [self = shared_from_this(), key = std::move(key)] { self->write_waiting(key); });
}

void AnswerCache::write_waiting(const std::string& key) {
  std::shared_ptr<const Waiting> next;
  {
    std::lock_guard lock(mutex_);
    auto at = waiting_.find(key);
    if (at == waiting_.end()) return;
    next = std::move(at->second);
    waiting_.erase(at);
    writing_[key] = next;
  }
  const KeptAnswer& answer = *next->answer;
  bool written = false;
  std::vector<std::string> dropped;
  Status failed;
  try {
    // In the background's turn: a route's write waiting for the store goes
    // first, and waits for no more than the copy under way.
    failed = store::in_transaction(*pool_, [&](sqlite3* db) -> Status {
      // Asked with the store's write turn held: a reset marks itself before
      // it waits for that turn, so it either finds this row and deletes it,
      // or this write sees it and writes nothing.
      const std::optional<AccountSession> held = account::current_session(*account_);
      {
        std::lock_guard lock(mutex_);
        if (!current(*next, held)) return {};
      }
      auto trimmed =
          store::relay_cache_put_in(db, key, answer.content_type, bytes_of(answer.body), answer.stored_at);
      if (!trimmed) return std::move(trimmed).error();
      dropped = std::move(*trimmed);
      written = true;
      return {};
    }, store::WriteTurn::background);
  } catch (const std::exception& e) {
    failed = Error(e.what());
  }
  {
    std::lock_guard lock(mutex_);
    auto at = writing_.find(key);
    if (at != writing_.end() && at->second == next) writing_.erase(at);
    // A reset after the commit has emptied the table, or is about to: the
    // copy in memory must not bring the row back.
    if (failed.ok() && written && next->generation == generation_) {
      ++changes_;
      hot_.put(key, next->answer);
      for (const std::string& gone : dropped) hot_.erase(gone);
    }
  }
  if (!failed.ok()) log::warn(kLogTarget, "Cache du relais COP non écrit (" + key + ") : " + failed.error().full());
}

std::shared_ptr<const KeptAnswer> AnswerCache::held(const std::string& key) {
  std::shared_ptr<const Waiting> unwritten;
  {
    std::lock_guard lock(mutex_);
    for (const Writes* from : {&waiting_, &writing_}) {
      auto at = from->find(key);
      if (at != from->end()) {
        unwritten = at->second;
        break;
      }
    }
    // The common case, a hot read, takes no look at the session.
    if (!unwritten) return hot_.find(key);
  }
  // An answer that came but is not written yet is newer than any row, and
  // serves only the session it came through.
  const std::optional<AccountSession> session = account::current_session(*account_);
  std::lock_guard lock(mutex_);
  if (current(*unwritten, session)) return unwritten->answer;
  return hot_.find(key);
}

std::shared_ptr<const KeptAnswer> AnswerCache::newest_unwritten(std::string_view prefix) {
  const std::optional<AccountSession> session = account::current_session(*account_);
  std::lock_guard lock(mutex_);
  std::shared_ptr<const KeptAnswer> newest;
  for (const Writes* from : {&waiting_, &writing_}) {
    for (auto at = from->lower_bound(std::string(prefix)); at != from->end() && at->first.starts_with(prefix); ++at) {
      if (!current(*at->second, session)) continue;
      if (!newest || at->second->answer->stored_at > newest->stored_at) newest = at->second->answer;
    }
  }
  return newest;
}

Expected<std::shared_ptr<const KeptAnswer>, Error> AnswerCache::read(const std::string& key) {
  uint64_t seen;
  {
    std::lock_guard lock(mutex_);
    seen = changes_;
  }
  auto row = store::relay_cache_get(*pool_, key);
  if (!row) return Unexpected{std::move(row).error()};
  if (row->has_value()) {
    auto answer = kept_of(std::move(**row));
    std::lock_guard lock(mutex_);
    // A change since the read began may have made this row stale.
    if (changes_ == seen) hot_.put(key, answer);
    return answer;
  }
  // Another bounding box of the weather grid: the newest grid kept serves.
  if (!key.starts_with(kWeatherGridPrefix)) return std::shared_ptr<const KeptAnswer>();
  if (auto unwritten = newest_unwritten(kWeatherGridPrefix)) return unwritten;
  auto grid = store::relay_cache_find_prefix(*pool_, kWeatherGridPrefix);
  if (!grid) return Unexpected{std::move(grid).error()};
  if (!grid->has_value()) return std::shared_ptr<const KeptAnswer>();
  return kept_of(std::move(**grid));
}

void AnswerCache::forget(bool writes) {
  ++changes_;
  hot_.clear();
  if (!writes) return;
  ++generation_;
  waiting_.clear();
  writing_.clear();
}

Expected<int64_t, Error> AnswerCache::reset(store::RelayWrites relay_writes) {
  {
    std::lock_guard lock(mutex_);
    forget(true);
  }
  auto done = store::reset_local_caches(*pool_, relay_writes);
  // A read that ran while the reset was under way may have put back a copy
  // of a row the reset has deleted since.
  std::lock_guard lock(mutex_);
  forget(false);
  return done;
}

}  // namespace brelmor::client::relay
