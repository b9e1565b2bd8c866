// Helpers for the runtime's tests: run coroutines on a single-threaded
// context, bounded so that a wrong primitive fails a test instead of hanging.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brelmor/client/runtime/task_end.h"

namespace brelmor::client::runtime::testing {

namespace asio = boost::asio;

// Starts a coroutine whose end (and exception) is recorded in `out`.
struct Outcome {
  bool finished = false;
  std::exception_ptr error;
};

inline void spawn(asio::io_context& ctx, asio::awaitable<void> task, Outcome& out) {
  asio::co_spawn(ctx, std::move(task), [&out](std::exception_ptr e) {
    out.finished = true;
    out.error = e;
  });
}

// Runs the context until it has nothing ready to do (no task can move on).
inline void settle(asio::io_context& ctx) {
  ctx.restart();
  ctx.poll();
}

// Runs a lambda coroutine with its closure kept in the task's own frame
// (runtime/coroutine_rules.h, rule 2).
template <class F>
auto run_lambda(F f) -> std::invoke_result_t<F&> {
  co_return co_await f();
}

inline asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

inline bool aborted(const std::exception_ptr& e) { return is_cancellation(e); }

}  // namespace brelmor::client::runtime::testing
