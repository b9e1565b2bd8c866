// Guarded<T>: one value behind its own read-write lock.
//
// `read` runs a function on the value under the shared lock, `write` under
// the exclusive lock; `get` copies the value out. The function runs for one
// inspection or one change and cannot suspend (it is a plain function, never
// a coroutine), so a lock is never held across a `co_await` and a waiting
// thread waits only for such a short span.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace brelmor::client::runtime {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <class F>
  decltype(auto) read(F&& f) const {
    std::shared_lock lock(mu_);
    return std::forward<F>(f)(static_cast<const T&>(value_));
  }

  template <class F>
  decltype(auto) write(F&& f) {
    std::unique_lock lock(mu_);
    return std::forward<F>(f)(value_);
  }

  T get() const {
    std::shared_lock lock(mu_);
    return value_;
  }

  void set(T value) {
    std::unique_lock lock(mu_);
    value_ = std::move(value);
  }

 private:
  mutable std::shared_mutex mu_;
  T value_{};
};

}  // namespace brelmor::client::runtime
