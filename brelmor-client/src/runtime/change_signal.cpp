/*
 * Lets coroutines wait for a version counter to move. Firing raises the counter and wakes the
 * waiters with the new value, which each receiver keeps as the last one seen. A fire between
 * subscribing and waiting is therefore noticed, and several before a wait count as one change.
 */
#include "brelmor/client/runtime/change_signal.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brelmor::client::runtime {

std::shared_ptr<ChangeSignal> ChangeSignal::create() {
  return std::shared_ptr<ChangeSignal>(new ChangeSignal());
}

void ChangeSignal::fire() {
  std::lock_guard lock(mu_);
  ++version_;
  waiters_.complete_all(version_);
}

std::uint64_t ChangeSignal::version() const {
  std::lock_guard lock(mu_);
  return version_;
}

ChangeReceiver ChangeSignal::subscribe() { return ChangeReceiver(shared_from_this(), version()); }

bool ChangeReceiver::has_changed() const { return signal_->version() > seen_; }

boost::asio::awaitable<void> ChangeReceiver::changed() {
  ChangeSignal& s = *signal_;
  const std::uint64_t seen = seen_;
  seen_ = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                               detail::WaitSignature>(
      [&s, seen](auto handler) {
        // Comparing and queuing share fire()'s lock, so no fire can slip between them.
        std::lock_guard lock(s.mu_);
        if (s.version_ > seen) {
          detail::complete_waiter(detail::make_waiter(std::move(handler)), {}, s.version_);
          return;
        }
        s.waiters_.push(std::move(handler));
      },
      boost::asio::use_awaitable);
}

}  // namespace brelmor::client::runtime
