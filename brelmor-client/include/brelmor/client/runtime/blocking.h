// run_blocking: runs a blocking call (a store statement, a file write) on a
// small pool of threads kept for such work, and resumes the awaiting
// coroutine on its own executor with the result, so that the runtime's
// threads never wait on the disk. No network wait ever runs there: see
// threads.h for what runs on which thread.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brelmor/client/runtime/detail/hand_back.h"

namespace brelmor::client::runtime {

// The threads of blocking work: as many as store connections.
boost::asio::thread_pool& blocking_pool();

// Runs `job` on the blocking pool without anybody waiting for it: work whose
// outcome no answer depends on (a copy kept for later). Such jobs run one
// after the other, in the order given, so a burst of them holds one thread
// of the pool and leaves the others to awaited calls. An exception that ends
// one is logged once, naming `task`.
void run_in_background(std::string task, std::function<void()> job);

// Waits up to `limit` for every job given to run_in_background so far, and
// those they give in turn, to end; true when none is left. Called before
// the process ends, so that a clean stop loses none of them. A job has
// ended once it has run and its closure is destroyed.
bool finish_background_jobs(std::chrono::milliseconds limit);

namespace detail {

// One call and its outcome, shared by the awaiting coroutine and the pool.
// The pool keeps the job until work_ended() has returned, which may be
// after the caller has gone on; the closure is not kept that long.
template <class F, class R>
struct BlockingJob final : HandBack {
  explicit BlockingJob(F f) : fn(std::in_place, std::move(f)) {}
  template <class Handler>
  void start(std::shared_ptr<BlockingJob> self, Handler handler) {
    await_with(self, std::move(handler));
    boost::asio::post(blocking_pool(), [self] {
      self->run();
      // The closure and its captures go here, before the caller resumes,
      // never beside it on this thread.
      self->fn.reset();
      self->work_ended();
    });
  }
  void run() noexcept {
    try {
      if constexpr (std::is_void_v<R>) {
        (*fn)();
      } else {
        result.emplace((*fn)());
      }
    } catch (...) {
      error = std::current_exception();
    }
  }
  std::optional<F> fn;
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
  std::exception_ptr error;
};

}  // namespace detail

// The call runs to its end once started, even when the awaiting coroutine
// is cancelled meanwhile (a store statement is never cut in half), and the
// caller resumes only after it: what the call captures stays valid for it.
// In order, on the pool's thread: the call runs, its closure (the copy the
// call took, with everything it captured) is destroyed, and only then is
// the caller resumed; so what a call captured is gone when its caller goes
// on.
// When the caller's io_context goes first, the context waits for the call
// to end before the caller goes (detail/hand_back.h).
//
// A closure that owns what it captures is passed as a named lvalue
// (runtime/coroutine_rules.h, rule 1); one whose captures need no
// destruction (references, pointers, numbers) may be written in place. The
// call takes a copy of it.
template <class F>
boost::asio::awaitable<std::invoke_result_t<std::decay_t<F>&>> run_blocking(F&& fn) {
  static_assert(std::is_lvalue_reference_v<F> || std::is_trivially_destructible_v<std::remove_reference_t<F>>,
                "run_blocking: name a closure that owns its captures and pass it as an lvalue");
  using D = std::decay_t<F>;
  using R = std::invoke_result_t<D&>;
  using Job = detail::BlockingJob<D, R>;
  auto job = std::make_shared<Job>(D(fn));
  // Named, not a temporary of the awaiting statement (coroutine_rules.h).
  auto initiation = [job](auto handler) { job->start(job, std::move(handler)); };
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(std::move(initiation),
                                                                                    boost::asio::use_awaitable);
  if (job->error) std::rethrow_exception(job->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*job->result);
}

}  // namespace brelmor::client::runtime
