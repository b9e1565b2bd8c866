// select: waits for the first of two or three waits and cancels the others.
// It is the program's one way to wait for the first of several things.
//
// The branches are started in a random order each time, so when several are
// ready at once none of them always wins (a steady stream of wake-ups cannot
// starve a timer, nor the other way round). The losers are cancelled through
// their cancellation slots. A loser may have finished before its
// cancellation reached it, having taken a wake-up meant for a later wait:
// select then calls that branch's give-back, so the wake-up is not lost and
// no caller has to remember to put it back. This holds whatever ends the
// select. A cancellation of the calling task reaches every branch. An
// exception of the winning branch is rethrown.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace brelmor::client::runtime {

class WakeSignal;

// One wait of a select, and what giving back the wake-up it consumed means:
// after the give-back, the next wait on the same thing ends at once. A wait
// that consumes nothing (a timer, a task) has no give-back.
struct Branch {
  explicit Branch(boost::asio::awaitable<void> wait, std::function<void()> give_back = {})
      : wait(std::move(wait)), give_back(std::move(give_back)) {}

  boost::asio::awaitable<void> wait;
  std::function<void()> give_back;
};

// A wait on `signal` that fires it again when it took a wake-up but lost.
// The signal must outlive the select.
Branch wake_branch(WakeSignal& signal);

namespace detail {
template <class T>
boost::asio::awaitable<void> keep_value(boost::asio::awaitable<T> wait, std::optional<T>& out) {
  out.emplace(co_await std::move(wait));
}
}  // namespace detail

// A wait that gives a value, which lands in `out` once it finishes (`out`
// must outlive the select; the caller reads it when this branch won).
template <class T>
Branch value_branch(boost::asio::awaitable<T> wait, std::optional<T>& out) {
  return Branch(detail::keep_value(std::move(wait), out));
}

// A wait that ends at `at`, on a timer of its own: the branch of a select
// that gives up.
boost::asio::awaitable<void> time_reached(std::chrono::steady_clock::time_point at);

// The branch that finished first: 0, 1 or 2, in the order given.
boost::asio::awaitable<std::size_t> select(Branch a, Branch b);
boost::asio::awaitable<std::size_t> select(Branch a, Branch b, Branch c);

}  // namespace brelmor::client::runtime
