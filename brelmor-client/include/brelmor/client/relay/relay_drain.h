// The relay outbox drain: the writes kept in `relay_outbox` while the server
// could not be reached are sent again, one at a time and oldest first, until
// none is left or one cannot be settled. An accepted write (2xx) and a
// refused one (a 4xx that retrying cannot mend) leave the outbox; anything
// else stops the drain and keeps the row for a later one. The last refusal
// is kept in `sync_meta` under "relay_last_reject" for the page to show,
// logged too, the session token hidden from the server's text in both.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/error.h"
#include "brelmor/client/http/message.h"
#include "brelmor/client/runtime/async_mutex.h"
#include "brelmor/client/store/queue_counts.h"

namespace brelmor::client::relay {

inline constexpr std::string_view kLastRejectKey = store::kRelayLastRejectKey;
inline constexpr std::size_t kRefusalTextLimit = 300;  // characters, not bytes
// A queued row whose method is no HTTP method stops the drain with this.
inline constexpr const char* kInvalidMethodText = "méthode HTTP invalide";

// Runs one drain under `relay_flush_lock`, waiting for it while another
// drain holds it. Success means the outbox was found empty.
boost::asio::awaitable<Status> flush_relay_outbox(AppState& state);
// The same drain for a caller that already holds the lock.
boost::asio::awaitable<Status> flush_relay_outbox_locked(AppState& state, const runtime::AsyncLockGuard& held);

namespace detail {
struct TurnShare;
}

// A queueable write's turn to go out (take_write_turn).
class WriteTurn {
 public:
  explicit WriteTurn(std::shared_ptr<detail::TurnShare> share);
  WriteTurn(WriteTurn&&) noexcept = default;
  WriteTurn& operator=(WriteTurn&&) = delete;
  // A turn that did not come passes to later writes only now: its write
  // queues its row before letting this go.
  ~WriteTurn();

  // True when the turn came in time: the drain lock is held until this
  // goes, and `drained` says whether the outbox was found empty.
  bool came() const { return held_.owns_lock(); }
  const Status& drained() const { return drained_; }

 private:
  friend boost::asio::awaitable<WriteTurn> take_write_turn(AppState& state,
                                                           std::chrono::steady_clock::time_point latest);
  std::shared_ptr<detail::TurnShare> share_;
  runtime::AsyncLockGuard held_;
  Status drained_;
};

// Waits until `latest` at most for a queueable write's turn behind the
// drain: the drain lock, in order of asking, then a drain of the outbox
// under it, so that the write goes after every queued one. When the turn
// has not come by then (a drain whose row the server holds, or writes
// before it), the write is to be queued at once, behind the rows already
// there; its turn is still taken in its order meanwhile and held from later
// writes until the WriteTurn goes, so that none of them overtakes it. A
// drain under way is never cut short for a write that stopped waiting: its
// row, perhaps already at the server, goes on.
boost::asio::awaitable<WriteTurn> take_write_turn(AppState& state, std::chrono::steady_clock::time_point latest);

// Forever: waits 10 s, drains, logs a failed drain at debug level.
boost::asio::awaitable<void> relay_queue_task(AppState state);

// GET /api/relay/status: {"last_reject": text or null, "pending": rows},
// from what the store keeps in memory (held_queue_reading); 500 with the
// error while the count or the record is one that could not be read.
http::Response relay_status_handler(const http::Request& req, AppState& state);
// DELETE /api/relay/status: forgets the last refusal; 204, or 500 when the
// store fails, both empty.
boost::asio::awaitable<http::Response> clear_relay_reject_handler(http::Request req, AppState state);

// What a drain does with a server answer.
enum class Settlement { accepted, refused, kept };
// 2xx accepted; a 4xx refused, except 401, 407, 408, 425 and 429 which a
// later try may get through; every other status kept.
Settlement settle_status(unsigned status);

// The answer's body as the refusal keeps it: UTF-8 with each ill-formed
// sequence replaced by U+FFFD, cut to its first 300 characters, then the
// session token hidden in them (one that runs past the cut is hidden whole:
// its mark may end just past them).
std::string refusal_text(std::string_view body, std::string_view token = {});

// "{method} {path} refusée ({status}) : {text}".
std::string refusal_record(std::string_view method, std::string_view path, unsigned status, std::string_view text);

}  // namespace brelmor::client::relay
