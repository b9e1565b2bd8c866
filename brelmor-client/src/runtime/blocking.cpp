#include "brelmor/client/runtime/blocking.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include <boost/asio/strand.hpp>

#include "brelmor/client/runtime/task_end.h"

namespace brelmor::client::runtime {

namespace {

// A count of jobs not ended yet, and a way to wait until there are none.
struct InFlight {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t left = 0;

  void started() {
    std::lock_guard lock(mutex);
    ++left;
  }
  void ended() {
    std::lock_guard lock(mutex);
    if (--left == 0) idle.notify_all();
  }
  bool wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return idle.wait_for(lock, limit, [&] { return left == 0; });
  }
};

// Never destroyed: a job may still end on a pool thread while the process's
// statics go.
InFlight& background_jobs() {
  static auto* jobs = new InFlight;
  return *jobs;
}

}  // namespace

boost::asio::thread_pool& blocking_pool() {
  static boost::asio::thread_pool pool(4);
  return pool;
}

void run_in_background(std::string task, std::function<void()> job) {
  static auto in_order = boost::asio::make_strand(blocking_pool());
  InFlight& jobs = background_jobs();
  jobs.started();
  boost::asio::post(in_order, [task = std::move(task), job = std::move(job), &jobs]() mutable {
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    log_task_failure(task, failure);
    // What the job captured goes before it counts as ended, as for an
    // awaited call: a waiter of finish_background_jobs finds it gone.
    job = nullptr;
    jobs.ended();
  });
}

bool finish_background_jobs(std::chrono::milliseconds limit) { return background_jobs().wait_idle(limit); }


}  // namespace brelmor::client::runtime
