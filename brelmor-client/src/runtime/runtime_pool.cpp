#include "brelmor/client/runtime/runtime_pool.h"

#include <algorithm>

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
  // Work still under way off these threads (a store statement, a remote
  // call) is settled when the context goes: see detail/hand_back.h.
  guard_.reset();
  ctx_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

}  // namespace brelmor::client::runtime
