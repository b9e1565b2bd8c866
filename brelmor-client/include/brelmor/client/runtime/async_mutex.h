// AsyncMutex: a lock whose waiters suspend instead of blocking their thread.
//
// The lock goes to waiters in the order they asked (first come, first served);
// an unlock hands it straight to the next waiter, so no newcomer can overtake
// the queue. A lock wait cancelled through its slot leaves the queue. It is
// meant to be held across `co_await`s (a relay drain holds it across network
// calls), unlike the state's read-write locks. The mutex must outlive every
// wait on it and every guard of it.
#pragma once

#include <mutex>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/runtime/detail/waiter_list.h"

namespace brelmor::client::runtime {

class AsyncMutex;

// Releases the lock when dropped.
class AsyncLockGuard {
 public:
  AsyncLockGuard() = default;
  explicit AsyncLockGuard(AsyncMutex* m) : m_(m) {}
  AsyncLockGuard(AsyncLockGuard&& o) noexcept : m_(o.m_) { o.m_ = nullptr; }
  AsyncLockGuard& operator=(AsyncLockGuard&& o) noexcept;
  AsyncLockGuard(const AsyncLockGuard&) = delete;
  AsyncLockGuard& operator=(const AsyncLockGuard&) = delete;
  ~AsyncLockGuard();

  bool owns_lock() const { return m_ != nullptr; }
  void unlock();

 private:
  AsyncMutex* m_ = nullptr;
};

class AsyncMutex {
 public:
  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  boost::asio::awaitable<AsyncLockGuard> lock();
  // Takes the lock only when it is free at once.
  AsyncLockGuard try_lock();
  bool locked() const;

 private:
  friend class AsyncLockGuard;
  void unlock();

  mutable std::mutex mu_;
  bool locked_ = false;
  detail::WaiterList waiters_{mu_};
};

}  // namespace brelmor::client::runtime
