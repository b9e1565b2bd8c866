// A list of suspended waits, each completed at most once: either by its
// owner (success with a value) or by cancellation through the wait's Asio
// cancellation slot (operation_aborted). Shared by the runtime's signals and
// its mutex; the owner's mutex guards the list.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <type_traits>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/system/error_code.hpp>

namespace brelmor::client::runtime::detail {

using WaitSignature = void(boost::system::error_code, std::uint64_t);

// A move-only, type-erased completion handler. The waiter posts it to the
// waiting task's executor itself, so only the call needs erasing.
class WaitHandler {
 public:
  WaitHandler() = default;
  template <class H>
  explicit WaitHandler(H&& h) : impl_(std::make_unique<Impl<std::decay_t<H>>>(std::forward<H>(h))) {}

  void operator()(boost::system::error_code ec, std::uint64_t value) && {
    auto impl = std::move(impl_);
    impl->call(ec, value);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call(boost::system::error_code ec, std::uint64_t value) = 0;
  };
  template <class H>
  struct Impl : Base {
    explicit Impl(H&& h) : h(std::move(h)) {}
    void call(boost::system::error_code ec, std::uint64_t value) override { std::move(h)(ec, value); }
    H h;
  };
  std::unique_ptr<Base> impl_;
};

struct Waiter {
  WaitHandler handler;
  // Keeps the waiting task's executor busy while it is suspended here, so a
  // context that runs out of other work does not return under it.
  boost::asio::any_io_executor work;
  bool done = false;
};

using WaiterPtr = std::shared_ptr<Waiter>;

// Resumes the waiter on its own executor, never inline: firing never runs the
// woken task on the firing thread.
inline void complete_waiter(const WaiterPtr& w, boost::system::error_code ec, std::uint64_t value) {
  auto ex = w->work;
  boost::asio::post(ex, [w, ec, value]() mutable {
    auto h = std::move(w->handler);
    w->work = {};
    std::move(h)(ec, value);
  });
}

template <class Handler>
WaiterPtr make_waiter(Handler&& handler) {
  auto w = std::make_shared<Waiter>();
  auto ex = boost::asio::get_associated_executor(handler);
  w->work = boost::asio::prefer(boost::asio::any_io_executor(ex),
                                boost::asio::execution::outstanding_work.tracked);
  w->handler = WaitHandler(std::forward<Handler>(handler));
  return w;
}

// Owner-side list. `mu` is the owner's mutex; every call but `arm_cancel`'s
// callback expects it held.
class WaiterList {
 public:
  explicit WaiterList(std::mutex& mu) : mu_(mu) {}

  bool empty() const { return list_.empty(); }

  // Queues a waiter; when the wait's slot is connected, a cancellation removes
  // and completes it with operation_aborted unless it was already completed.
  template <class Handler>
  void push(Handler&& handler) {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    auto w = make_waiter(std::forward<Handler>(handler));
    list_.push_back(w);
    if (slot.is_connected()) {
      slot.assign([this, w](boost::asio::cancellation_type) {
        std::lock_guard lock(mu_);
        if (w->done) return;
        w->done = true;
        list_.remove(w);
        complete_waiter(w, boost::asio::error::operation_aborted, 0);
      });
    }
  }

  // Completes the oldest waiter; false when none waits.
  bool complete_one(std::uint64_t value) {
    if (list_.empty()) return false;
    auto w = list_.front();
    list_.pop_front();
    w->done = true;
    complete_waiter(w, {}, value);
    return true;
  }

  void complete_all(std::uint64_t value) {
    while (complete_one(value)) {
    }
  }

 private:
  std::mutex& mu_;
  std::list<WaiterPtr> list_;
};

}  // namespace brelmor::client::runtime::detail
