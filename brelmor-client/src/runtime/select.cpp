#include "brelmor/client/runtime/select.h"

#include <algorithm>
#include <exception>
#include <numeric>
#include <random>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brelmor::client::runtime {
namespace {

namespace asio = boost::asio;

template <std::size_t N>
std::array<std::size_t, N> random_order() {
  thread_local std::minstd_rand rng{std::random_device{}()};
  std::array<std::size_t, N> order;
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::shuffle(order.begin(), order.end(), rng);
  return order;
}

template <std::size_t N, class Order, class... Errors>
SelectResult<N> collect(const std::array<std::size_t, N>& launched, const Order& finished,
                        const Errors&... errors) {
  const std::array<std::exception_ptr, N> errs{errors...};
  SelectResult<N> r;
  r.first = launched[finished[0]];
  for (std::size_t i = 0; i < N; ++i) r.done[launched[i]] = !errs[i];
  if (errs[finished[0]]) std::rethrow_exception(errs[finished[0]]);
  return r;
}

}  // namespace

asio::awaitable<SelectResult<2>> select(asio::awaitable<void> a, asio::awaitable<void> b) {
  auto ex = co_await asio::this_coro::executor;
  std::array<asio::awaitable<void>, 2> branches{std::move(a), std::move(b)};
  const auto launched = random_order<2>();
  auto op = [&](std::size_t i) { return asio::co_spawn(ex, std::move(branches[launched[i]]), asio::deferred); };
  auto [finished, e0, e1] = co_await asio::experimental::make_parallel_group(op(0), op(1))
                                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  co_return collect<2>(launched, finished, e0, e1);
}

asio::awaitable<SelectResult<3>> select(asio::awaitable<void> a, asio::awaitable<void> b,
                                        asio::awaitable<void> c) {
  auto ex = co_await asio::this_coro::executor;
  std::array<asio::awaitable<void>, 3> branches{std::move(a), std::move(b), std::move(c)};
  const auto launched = random_order<3>();
  auto op = [&](std::size_t i) { return asio::co_spawn(ex, std::move(branches[launched[i]]), asio::deferred); };
  auto [finished, e0, e1, e2] = co_await asio::experimental::make_parallel_group(op(0), op(1), op(2))
                                    .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  co_return collect<3>(launched, finished, e0, e1, e2);
}

}  // namespace brelmor::client::runtime
