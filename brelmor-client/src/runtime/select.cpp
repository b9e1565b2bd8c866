/*
 * Waits on two or three branches at once and returns the index of the one that finished first, as
 * the caller numbered them. The branches start in random order, the losers are cancelled, and a
 * loser that had finished all the same gives back what it took. The caller resumes only once every
 * branch has ended.
 */
#include "brelmor/client/runtime/select.h"

#include <array>
#include <exception>
#include <numeric>
#include <random>
#include <tuple>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brelmor/client/runtime/wake_signal.h"

namespace brelmor::client::runtime {
namespace {

namespace asio = boost::asio;

template <std::size_t N>
std::array<std::size_t, N> random_order() {
  // One generator per thread, so concurrent selects need no lock.
  thread_local std::minstd_rand rng{std::random_device{}()};
  std::array<std::size_t, N> order;
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::shuffle(order.begin(), order.end(), rng);
  return order;
}

// Starts every wait, in the order of the array, and completes once the first
// has finished and the others have been cancelled: with the order in which
// they finished and the exception of each (null for a wait that finished).
template <std::size_t N, std::size_t... I>
auto first_of(const asio::any_io_executor& ex, std::array<asio::awaitable<void>, N>& waits,
              std::index_sequence<I...>) {
  return asio::experimental::make_parallel_group(asio::co_spawn(ex, std::move(waits[I]), asio::deferred)...)
      .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
}

template <std::size_t N>
asio::awaitable<std::size_t> select_among(std::array<Branch, N> branches) {
  const auto launched = random_order<N>();
  std::array<asio::awaitable<void>, N> waits;
  // Only the wait is moved out; give_back stays in branches for the loop below.
  for (std::size_t i = 0; i < N; ++i) waits[i] = std::move(branches[launched[i]].wait);
  auto ex = co_await asio::this_coro::executor;
  auto outcome = co_await first_of<N>(ex, waits, std::make_index_sequence<N>{});

  // A launch position, not a branch index: with launched = {1, 0} and first = 0, the winner is
  // branch 1.
  const std::size_t first = std::get<0>(outcome)[0];
  const auto errors = std::apply(
      [](const auto&, const auto&... e) { return std::array<std::exception_ptr, N>{e...}; }, outcome);
  // A loser without an exception completed before its cancellation took hold, so its wake would be
  // lost unless handed back.
  for (std::size_t i = 0; i < N; ++i) {
    const Branch& b = branches[launched[i]];
    if (i != first && !errors[i] && b.give_back) b.give_back();
  }
  // Comes after the give-backs, so a failing winner doesn't swallow another branch's wake.
  if (errors[first]) std::rethrow_exception(errors[first]);
  co_return launched[first];
}

}  // namespace

// Holds the signal by reference: it must outlive the select.
Branch wake_branch(WakeSignal& signal) {
  return Branch(signal.wait(), [&signal] { signal.fire(); });
}

// A time already past completes at once; a cancelled wait throws, which select_among reads as not
// finished.
asio::awaitable<void> time_reached(std::chrono::steady_clock::time_point at) {
  asio::steady_timer timer(co_await asio::this_coro::executor, at);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<std::size_t> select(Branch a, Branch b) {
  std::array<Branch, 2> branches{std::move(a), std::move(b)};
  return select_among<2>(std::move(branches));
}

asio::awaitable<std::size_t> select(Branch a, Branch b, Branch c) {
  std::array<Branch, 3> branches{std::move(a), std::move(b), std::move(c)};
  return select_among<3>(std::move(branches));
}

}  // namespace brelmor::client::runtime
