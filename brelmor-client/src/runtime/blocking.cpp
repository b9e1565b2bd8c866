#include "brelmor/client/runtime/blocking.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include <boost/asio/strand.hpp>

#include "brelmor/client/runtime/task_end.h"

namespace brelmor::client::runtime {

namespace {

// The background jobs not ended yet, queued or running.
struct BackgroundJobs {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t left = 0;
};

BackgroundJobs& background_jobs() {
  // Never destroyed: a job may still end on a pool thread while the
  // process's statics go.
  static auto* jobs = new BackgroundJobs;
  return *jobs;
}

}  // namespace

boost::asio::thread_pool& blocking_pool() {
  static boost::asio::thread_pool pool(4);
  return pool;
}

void run_in_background(std::string task, std::function<void()> job) {
  static auto in_order = boost::asio::make_strand(blocking_pool());
  BackgroundJobs& jobs = background_jobs();
  {
    std::lock_guard lock(jobs.mutex);
    ++jobs.left;
  }
  boost::asio::post(in_order, [task = std::move(task), job = std::move(job), &jobs] {
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    log_task_failure(task, failure);
    std::lock_guard lock(jobs.mutex);
    if (--jobs.left == 0) jobs.idle.notify_all();
  });
}

bool finish_background_jobs(std::chrono::milliseconds limit) {
  BackgroundJobs& jobs = background_jobs();
  std::unique_lock lock(jobs.mutex);
  return jobs.idle.wait_for(lock, limit, [&] { return jobs.left == 0; });
}

}  // namespace brelmor::client::runtime
