#include "brelmor/client/runtime/async_mutex.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brelmor::client::runtime {

AsyncLockGuard& AsyncLockGuard::operator=(AsyncLockGuard&& o) noexcept {
  if (this != &o) {
    unlock();
    m_ = o.m_;
    o.m_ = nullptr;
  }
  return *this;
}

AsyncLockGuard::~AsyncLockGuard() { unlock(); }

void AsyncLockGuard::unlock() {
  if (m_ != nullptr) {
    m_->unlock();
    m_ = nullptr;
  }
}

boost::asio::awaitable<AsyncLockGuard> AsyncMutex::lock() {
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, detail::WaitSignature>(
      [this](auto handler) {
        std::lock_guard lock(mu_);
        if (!locked_) {
          locked_ = true;
          detail::complete_waiter(detail::make_waiter(std::move(handler)), {}, 0);
          return;
        }
        waiters_.push(std::move(handler));
      },
      boost::asio::use_awaitable);
  // Whoever resumed here owns the lock: it was either free or handed over.
  co_return AsyncLockGuard(this);
}

AsyncLockGuard AsyncMutex::try_lock() {
  std::lock_guard lock(mu_);
  if (locked_) return AsyncLockGuard();
  locked_ = true;
  return AsyncLockGuard(this);
}

bool AsyncMutex::locked() const {
  std::lock_guard lock(mu_);
  return locked_;
}

void AsyncMutex::unlock() {
  std::lock_guard lock(mu_);
  // Hand over without releasing, so the lock stays taken for the next owner.
  if (!waiters_.complete_one(0)) locked_ = false;
}

}  // namespace brelmor::client::runtime
