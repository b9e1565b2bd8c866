// WakeSignal: wakes one waiting task, remembering at most one wake-up.
//
// `fire` wakes the oldest waiting task; when nobody waits it leaves one
// pending wake-up that the next `wait` consumes at once. Fires that come while
// a wake-up is already pending merge into it: two fires before a wait give
// one wake-up. Firing never blocks and may be done from any thread. A wait
// cancelled through its Asio cancellation slot consumes nothing. The signal
// must outlive every wait on it (the state keeps it behind a shared pointer).
#pragma once

#include <mutex>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/runtime/detail/waiter_list.h"

namespace brelmor::client::runtime {

class WakeSignal {
 public:
  WakeSignal() = default;
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void fire();

  // Resumes after a fire; throws operation_aborted when cancelled.
  boost::asio::awaitable<void> wait();

  // True when a wake-up is stored and no task has taken it yet.
  bool pending() const;

 private:
  mutable std::mutex mu_;
  bool pending_ = false;
  detail::WaiterList waiters_{mu_};
};

}  // namespace brelmor::client::runtime
