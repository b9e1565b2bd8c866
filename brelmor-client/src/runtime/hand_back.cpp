#include "brelmor/client/runtime/detail/hand_back.h"

#include <algorithm>
#include <vector>

namespace brelmor::client::runtime::detail {

namespace asio = boost::asio;

namespace {

// The work handed off by the coroutines of one io_context. Services shut
// down before the context's queued handlers go, so its work is settled
// while the context can still take a post.
class WorkOfContext : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  explicit WorkOfContext(asio::execution_context& owner) : service(owner) {}

  void note(const std::shared_ptr<HandBack>& work) {
    std::lock_guard lock(mutex_);
    // Ended work is forgotten now and then, so the list stays as long as
    // the work under way.
    if (works_.size() >= 2 * prune_at_) {
      std::erase_if(works_, [](const std::weak_ptr<HandBack>& w) { return w.expired(); });
      prune_at_ = std::max<size_t>(works_.size(), 64);
    }
    works_.push_back(work);
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<HandBack>> works;
    {
      std::lock_guard lock(mutex_);
      works.swap(works_);
    }
    for (auto& weak : works)
      if (auto work = weak.lock()) work->caller_context_going();
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<HandBack>> works_;
  size_t prune_at_ = 64;
};

}  // namespace

void HandBack::work_ended() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  if (caller_) caller_->resume();
  caller_.reset();
  ended_cv_.notify_all();
}

void HandBack::caller_context_going() {
  std::unique_ptr<Caller> gone;
  {
    std::lock_guard lock(mutex_);
    gone = std::move(caller_);
  }
  if (!gone) return;  // already handed back
  stop_early();
  std::unique_lock lock(mutex_);
  ended_cv_.wait(lock, [&] { return ended_; });
  lock.unlock();
  // `gone` (the caller's coroutine) is destroyed here, after the work that
  // may have used its frame.
}

void HandBack::note_with_context(asio::execution_context& context, const std::shared_ptr<HandBack>& work) {
  asio::use_service<WorkOfContext>(context).note(work);
}

}  // namespace brelmor::client::runtime::detail
