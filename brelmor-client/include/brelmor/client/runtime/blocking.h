// run_blocking: runs a blocking call (a store statement, a file write) on a
// small pool of threads kept for such work, and resumes the awaiting
// coroutine on its own executor with the result, so that the runtime's
// threads never wait on the disk.
#pragma once

#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brelmor::client::runtime {

// The threads of blocking work: as many as store connections.
boost::asio::thread_pool& blocking_pool();

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking(F fn) {
  auto home = co_await boost::asio::this_coro::executor;
  co_await boost::asio::post(blocking_pool().get_executor(), boost::asio::use_awaitable);
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    fn();
    co_await boost::asio::post(home, boost::asio::use_awaitable);
  } else {
    auto result = fn();
    co_await boost::asio::post(home, boost::asio::use_awaitable);
    co_return result;
  }
}

}  // namespace brelmor::client::runtime
