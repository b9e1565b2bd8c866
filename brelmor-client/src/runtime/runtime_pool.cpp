#include "brelmor/client/runtime/runtime_pool.h"

#include <algorithm>
#include <chrono>

#include "brelmor/client/runtime/blocking.h"

namespace brelmor::client::runtime {

namespace {
std::size_t pick_threads(std::size_t asked) {
  if (asked != 0) return asked;
  const std::size_t cpus = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cpus, 2, 4);
}
}  // namespace

RuntimePool::RuntimePool(std::size_t threads)
    : ctx_(static_cast<int>(pick_threads(threads))), guard_(ctx_.get_executor()) {
  const std::size_t n = pick_threads(threads);
  threads_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) threads_.emplace_back([this] { ctx_.run(); });
}

RuntimePool::~RuntimePool() { stop(); }

void RuntimePool::stop() {
  // A blocking call still under way resumes its caller on this context when
  // it ends: let it hand that back while the context lives (the calls are
  // bounded: store statements and file work). Remote calls need no wait:
  // those still under way when the context goes are dropped with it.
  if (!threads_.empty()) finish_blocking_calls(std::chrono::seconds(20));
  guard_.reset();
  ctx_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

}  // namespace brelmor::client::runtime
