/*
 * Hands one wake to one waiting coroutine, or keeps it for the next wait when nobody is waiting.
 */
#include "brelmor/client/runtime/wake_signal.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brelmor::client::runtime {

void WakeSignal::fire() {
  std::lock_guard lock(mu_);
  if (!waiters_.complete_one(0)) pending_ = true;
}

bool WakeSignal::pending() const {
  std::lock_guard lock(mu_);
  return pending_;
}

boost::asio::awaitable<void> WakeSignal::wait() {
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, detail::WaitSignature>(
      [this](auto handler) {
        std::lock_guard lock(mu_);
        // Fires with nobody waiting share this one flag: after three of them, one wait passes at
        // once and the next one queues.
        if (pending_) {
          pending_ = false;
          detail::complete_waiter(detail::make_waiter(std::move(handler)), {}, 0);
          return;
        }
        waiters_.push(std::move(handler));
      },
      boost::asio::use_awaitable);
}

}  // namespace brelmor::client::runtime
