/*
 * Carries text lines between coroutines through a bounded queue that senders and one receiver
 * share by pointer. One mutex guards the lines, the sender count and the receiver's flag. Senders
 * wait while the queue is full and the receiver while it is empty; each side wakes the other when
 * it changes the queue or goes away. Lines still queued when the last sender leaves are delivered
 * before the end is reported, whereas closing the receiver drops them.
 */
#include "brelmor/client/acquisition/line_channel.h"

#include <algorithm>
#include <mutex>

#include <boost/asio/async_result.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "brelmor/client/runtime/detail/waiter_list.h"

namespace brelmor::client::acquisition {

namespace asio = boost::asio;
using runtime::detail::WaiterList;

namespace {

// A task that never has to wait on the channel (a busy consumer, a source
// with room to spare) must still stop when its run is cancelled.
asio::awaitable<void> throw_if_cancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace

namespace detail {

struct LineQueue {
  // A capacity of 0 becomes 1, since with no room at all a sender would wait until the receiver
  // closed.
  explicit LineQueue(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}

  std::mutex mu;
  std::deque<std::string> lines;
  std::size_t capacity;
  std::size_t senders = 0;
  bool receiver_alive = true;
  WaiterList want_room{mu};   // senders waiting for the queue to shrink
  WaiterList want_lines{mu};  // the receiver waiting for a line or the end

  // Suspends until `ready` (checked under the lock) holds or something
  // changed; the caller checks its condition again after every wake-up.
  template <class Ready>
  asio::awaitable<void> wait(WaiterList& list, Ready ready) {
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, runtime::detail::WaitSignature>(
        [this, &list, ready](auto handler) {
          // The condition is tested again under the lock that the wakers hold: a change made since
          // the caller released it would otherwise be missed, and the coroutine could sleep on.
          std::lock_guard lock(mu);
          if (ready()) {
            runtime::detail::complete_waiter(runtime::detail::make_waiter(std::move(handler)), {}, 0);
            return;
          }
          list.push(std::move(handler));
        },
        asio::use_awaitable);
  }
};

}  // namespace detail

LineChannel make_line_channel(std::size_t capacity) {
  auto q = std::make_shared<detail::LineQueue>(capacity);
  LineChannel c{LineSender(q), LineReceiver(q)};
  return c;
}

LineSender::LineSender(std::shared_ptr<detail::LineQueue> q) : q_(std::move(q)) {
  if (q_) {
    std::lock_guard lock(q_->mu);
    ++q_->senders;
  }
}

// Goes through the counting constructor, so each copy adds one sender; copying the pointer alone
// would let the count reach 0 too early.
LineSender::LineSender(const LineSender& o) : LineSender(o.q_) {}

LineSender& LineSender::operator=(const LineSender& o) {
  if (this != &o) {
    LineSender copy(o);
    *this = std::move(copy);
  }
  return *this;
}

LineSender& LineSender::operator=(LineSender&& o) noexcept {
  if (this != &o) {
    reset();
    q_ = std::move(o.q_);
  }
  return *this;
}

LineSender::~LineSender() { reset(); }

void LineSender::reset() {
  if (!q_) return;
  // The local pointer outlives the lock guard, so the mutex is released before the queue can be
  // destroyed. The move also empties q_, which makes a second reset() do nothing.
  auto q = std::move(q_);
  std::lock_guard lock(q->mu);
  if (--q->senders == 0) q->want_lines.complete_all(0);
}

bool LineSender::is_closed() const {
  if (!q_) return true;
  std::lock_guard lock(q_->mu);
  return !q_->receiver_alive;
}

asio::awaitable<bool> LineSender::send(std::string line) {
  std::vector<std::string> one;
  one.push_back(std::move(line));
  co_return co_await send_many(one);
}

// Moves the lines in as room appears. With capacity 4 and 3 lines queued, a burst of 5 puts in 1
// and waits; once the receiver has taken all 4, the other 4 follow. Lines of other senders can
// fall between the two parts. On true the vector is left empty; on false it is not cleared, and
// the lines already queued have been moved from.
asio::awaitable<bool> LineSender::send_many(std::vector<std::string>& lines) {
  if (!q_) co_return false;
  co_await throw_if_cancelled();
  auto& q = *q_;
  std::size_t next = 0;
  while (next < lines.size()) {
    {
      std::lock_guard lock(q.mu);
      if (!q.receiver_alive) co_return false;
      const std::size_t room = q.lines.size() < q.capacity ? q.capacity - q.lines.size() : 0;
      const std::size_t n = std::min(room, lines.size() - next);
      for (std::size_t i = 0; i < n; ++i) q.lines.push_back(std::move(lines[next + i]));
      next += n;
      if (n > 0) q.want_lines.complete_one(0);
      if (next == lines.size()) break;
    }
    co_await q.wait(q.want_room, [&q] { return !q.receiver_alive || q.lines.size() < q.capacity; });
  }
  lines.clear();
  co_return true;
}

LineReceiver& LineReceiver::operator=(LineReceiver&& o) noexcept {
  if (this != &o) {
    close();
    q_ = std::move(o.q_);
  }
  return *this;
}

LineReceiver::~LineReceiver() { close(); }

void LineReceiver::close() {
  if (!q_) return;
  auto q = std::move(q_);
  std::lock_guard lock(q->mu);
  q->receiver_alive = false;
  q->lines.clear();
  q->want_room.complete_all(0);
}

asio::awaitable<bool> LineReceiver::receive_all(std::deque<std::string>& out) {
  if (!q_) co_return false;
  co_await throw_if_cancelled();
  auto& q = *q_;
  for (;;) {
    {
      std::lock_guard lock(q.mu);
      // Queued lines are looked at before the sender count, so the end is reported only once the
      // queue is drained.
      if (!q.lines.empty()) {
        if (out.empty()) {
          out.swap(q.lines);
        } else {
          for (auto& l : q.lines) out.push_back(std::move(l));
          q.lines.clear();
        }
        q.want_room.complete_all(0);
        co_return true;
      }
      if (q.senders == 0) co_return false;
    }
    co_await q.wait(q.want_lines, [&q] { return !q.lines.empty() || q.senders == 0; });
  }
}

asio::awaitable<std::optional<std::string>> LineReceiver::receive() {
  if (!q_) co_return std::nullopt;
  auto& q = *q_;
  for (;;) {
    {
      std::lock_guard lock(q.mu);
      if (!q.lines.empty()) {
        std::string line = std::move(q.lines.front());
        q.lines.pop_front();
        // One line taken frees one place, so one sender is woken; receive_all() empties the queue
        // and wakes them all.
        q.want_room.complete_one(0);
        co_return line;
      }
      if (q.senders == 0) co_return std::nullopt;
    }
    co_await q.wait(q.want_lines, [&q] { return !q.lines.empty() || q.senders == 0; });
  }
}

}  // namespace brelmor::client::acquisition
