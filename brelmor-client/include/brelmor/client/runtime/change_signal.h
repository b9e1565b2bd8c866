// ChangeSignal: tells watchers that something changed, as a version count.
//
// `fire` raises the count by one under the signal's lock and wakes every
// waiting receiver. A receiver made by `subscribe` counts the current count as
// seen; its `changed` resumes as soon as the count is newer than the last one
// it saw, so a change fired after subscribing but before the first wait is
// still seen, and several fires before a wait are seen as one change.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/runtime/detail/waiter_list.h"

namespace brelmor::client::runtime {

class ChangeReceiver;

class ChangeSignal : public std::enable_shared_from_this<ChangeSignal> {
 public:
  // Signals live behind a shared pointer: receivers keep them alive.
  static std::shared_ptr<ChangeSignal> create();

  ChangeSignal(const ChangeSignal&) = delete;
  ChangeSignal& operator=(const ChangeSignal&) = delete;

  void fire();
  std::uint64_t version() const;
  ChangeReceiver subscribe();

 private:
  friend class ChangeReceiver;
  ChangeSignal() = default;

  mutable std::mutex mu_;
  std::uint64_t version_ = 0;
  detail::WaiterList waiters_{mu_};
};

class ChangeReceiver {
 public:
  // Resumes once the count is newer than the last seen one and marks it seen;
  // throws operation_aborted when cancelled (nothing is marked then).
  boost::asio::awaitable<void> changed();

  // True when a change newer than the last seen one was fired.
  bool has_changed() const;
  std::uint64_t seen() const { return seen_; }

 private:
  friend class ChangeSignal;
  ChangeReceiver(std::shared_ptr<ChangeSignal> signal, std::uint64_t seen)
      : signal_(std::move(signal)), seen_(seen) {}

  std::shared_ptr<ChangeSignal> signal_;
  std::uint64_t seen_;
};

}  // namespace brelmor::client::runtime
