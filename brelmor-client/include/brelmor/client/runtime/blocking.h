// run_blocking: runs a blocking call (a store statement, a file write) on a
// small pool of threads kept for such work, and resumes the awaiting
// coroutine on its own executor with the result, so that the runtime's
// threads never wait on the disk.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brelmor::client::runtime {

// The threads of blocking work: as many as store connections.
boost::asio::thread_pool& blocking_pool();

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking(F fn) {
  using R = std::invoke_result_t<F&>;
  // A task of its own on the blocking pool: a bare post() to the pool would
  // resume this coroutine on its own executor, so the call would still run
  // on a runtime thread. The caller resumes on its executor when the task
  // completes. The task is not tied to the caller's cancellation: a call
  // that has started runs to its end (a store statement is never cut in
  // half); a cancelled caller stops at its next wait, as it would anyway.
  auto pool = blocking_pool().get_executor();
  auto token = boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(), boost::asio::use_awaitable);
  if constexpr (std::is_void_v<R>) {
    // The task is a named local, not a temporary of the co_await
    // expression: GCC 12 destroys such a temporary twice, which frees what
    // `fn` captured by value twice.
    auto task = [fn = std::move(fn)]() mutable -> boost::asio::awaitable<void> {
      fn();
      co_return;
    };
    co_await boost::asio::co_spawn(pool, std::move(task), token);
  } else {
    // The spawned task's result must be default-constructible: carry it in
    // an optional.
    auto task = [fn = std::move(fn)]() mutable -> boost::asio::awaitable<std::optional<R>> {
      co_return std::optional<R>(fn());
    };
    auto result = co_await boost::asio::co_spawn(pool, std::move(task), token);
    co_return std::move(*result);
  }
}

}  // namespace brelmor::client::runtime
