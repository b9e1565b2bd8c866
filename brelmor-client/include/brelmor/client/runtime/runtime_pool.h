// RuntimePool: one io_context run by a small, fixed set of threads.
//
// Every background task and every connection of the local server runs as a
// coroutine on this context. The pool keeps the context alive while idle and
// stops and joins its threads when destroyed. `block_on` lets a thread that
// is not one of the pool's (the main thread during start-up) run one task to
// its end and take its result. What may run on these threads, and on the
// program's others: threads.h.
#pragma once

#include <cstddef>
#include <future>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace brelmor::client::runtime {

class RuntimePool {
 public:
  // `threads` 0 picks the number of processors, bounded to 2..4.
  explicit RuntimePool(std::size_t threads = 0);
  ~RuntimePool();
  RuntimePool(const RuntimePool&) = delete;
  RuntimePool& operator=(const RuntimePool&) = delete;

  boost::asio::io_context& context() { return ctx_; }
  boost::asio::io_context::executor_type executor() { return ctx_.get_executor(); }
  std::size_t thread_count() const { return threads_.size(); }

  // Stops the context and joins the threads; idempotent.
  void stop();

  // Must not be called from a thread of the pool (it would wait on itself).
  template <class T>
  T block_on(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(ctx_, std::move(task), boost::asio::use_future).get();
  }

 private:
  boost::asio::io_context ctx_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace brelmor::client::runtime
