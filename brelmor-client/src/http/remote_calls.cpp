#include "remote_calls.h"

#include <pthread.h>

#include <algorithm>
#include <deque>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/execution_context.hpp>

#include "brelmor/core/log.h"

namespace brelmor::client::http::detail {

namespace asio = boost::asio;

void RemoteCall::hand_back(RemoteOutcome outcome) {
  // Posted under the lock, so that a context going away at that moment
  // either takes the completion first or waits until it is posted.
  std::lock_guard lock(completion_mutex);
  if (!completion) return;
  completion->post(std::move(outcome));
  completion.reset();
}

std::unique_ptr<CallCompletion> RemoteCall::take_completion() {
  std::lock_guard lock(completion_mutex);
  return std::move(completion);
}

namespace {

class RemoteCalls {
 public:
  // Never destroyed: the thread serves the process until it ends.
  static RemoteCalls& instance() {
    static auto* calls = new RemoteCalls;
    return *calls;
  }

  void submit(std::shared_ptr<RemoteCall> call) {
    {
      std::lock_guard lock(mutex_);
      handed_.push_back(std::move(call));
    }
    curl_multi_wakeup(multi_);
  }

  void cancel(std::shared_ptr<RemoteCall> call) {
    {
      std::lock_guard lock(mutex_);
      cancels_.push_back(std::move(call));
    }
    curl_multi_wakeup(multi_);
  }

 private:
  RemoteCalls() : multi_(curl_multi_init()) {
    if (!multi_) throw std::runtime_error("Client HTTP impossible à créer");
    std::thread([this] {
      pthread_setname_np(pthread_self(), "remote calls");
      run();
    }).detach();
  }

  void run() {
    for (;;) {
      std::vector<std::shared_ptr<RemoteCall>> handed, cancels;
      {
        std::lock_guard lock(mutex_);
        handed.swap(handed_);
        cancels.swap(cancels_);
      }
      for (auto& call : handed) waiting_.push_back(std::move(call));
      for (auto& call : cancels) drop(*call);
      start_waiting();
      int running = 0;
      curl_multi_perform(multi_, &running);
      const bool freed = collect_finished();
      // A place freed while others wait: start them now, not at the next
      // wake-up.
      if (freed && !waiting_.empty()) continue;
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  void drop(RemoteCall& call) {
    switch (call.stage) {
      case RemoteCall::Stage::waiting: {
        auto at = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& c) { return c.get() == &call; });
        if (at == waiting_.end()) return;
        std::shared_ptr<RemoteCall> kept = std::move(*at);
        waiting_.erase(at);
        finish(*kept, std::nullopt);
        return;
      }
      case RemoteCall::Stage::running: {
        auto at = running_.find(call.easy());
        if (at == running_.end()) return;
        std::shared_ptr<RemoteCall> kept = std::move(at->second);
        running_.erase(at);
        curl_multi_remove_handle(multi_, kept->easy());
        finish(*kept, std::nullopt);
        return;
      }
      case RemoteCall::Stage::done:
        return;
    }
  }

  void start_waiting() {
    while (running_.size() < remote_calls_in_flight && !waiting_.empty()) {
      std::shared_ptr<RemoteCall> call = std::move(waiting_.front());
      waiting_.pop_front();
      if (curl_multi_add_handle(multi_, call->easy()) != CURLM_OK) {
        finish(*call, Unexpected{RemoteError{Error("Client HTTP impossible à créer"), RemoteFailure::not_sent}});
        continue;
      }
      call->stage = RemoteCall::Stage::running;
      running_.emplace(call->easy(), std::move(call));
    }
  }

  // True when a transfer ended.
  bool collect_finished() {
    bool any = false;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto at = running_.find(msg->easy_handle);
      if (at == running_.end()) continue;
      std::shared_ptr<RemoteCall> call = std::move(at->second);
      const CURLcode code = msg->data.result;  // msg is invalid once the handle is removed
      running_.erase(at);
      RemoteOutcome outcome = call->outcome(code);
      curl_multi_remove_handle(multi_, call->easy());
      finish(*call, std::move(outcome));
      any = true;
    }
    return any;
  }

  void finish(RemoteCall& call, RemoteOutcome outcome) {
    call.stage = RemoteCall::Stage::done;
    call.close_transfer();
    call.hand_back(std::move(outcome));
  }

  CURLM* multi_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<RemoteCall>> handed_;   // under mutex_
  std::vector<std::shared_ptr<RemoteCall>> cancels_;  // under mutex_
  // The thread's own.
  std::deque<std::shared_ptr<RemoteCall>> waiting_;
  std::unordered_map<CURL*, std::shared_ptr<RemoteCall>> running_;
};

// The calls that report to one io_context. When the context is destroyed
// (its services shut down before its queued handlers go), the outcomes of
// its calls still under way are dropped and the calls cancelled.
class CallsOfContext : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  explicit CallsOfContext(asio::execution_context& owner) : service(owner) {}

  void note(const std::shared_ptr<RemoteCall>& call) {
    std::lock_guard lock(mutex_);
    // Ended calls are forgotten now and then, so the list stays as long as
    // the calls under way.
    if (calls_.size() >= 2 * prune_at_) {
      std::erase_if(calls_, [](const std::weak_ptr<RemoteCall>& c) { return c.expired(); });
      prune_at_ = std::max<size_t>(calls_.size(), 64);
    }
    calls_.push_back(call);
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<RemoteCall>> calls;
    {
      std::lock_guard lock(mutex_);
      calls.swap(calls_);
    }
    for (auto& weak : calls) {
      auto call = weak.lock();
      if (!call) continue;
      // Destroyed here, outside the call's lock: it may hold the coroutine.
      std::unique_ptr<CallCompletion> gone = call->take_completion();
      if (gone) RemoteCalls::instance().cancel(std::move(call));
    }
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<RemoteCall>> calls_;
  size_t prune_at_ = 64;
};

}  // namespace

void submit_remote_call(std::shared_ptr<RemoteCall> call) { RemoteCalls::instance().submit(std::move(call)); }

void cancel_remote_call(std::shared_ptr<RemoteCall> call) { RemoteCalls::instance().cancel(std::move(call)); }

void note_call_of_context(asio::execution_context& context, const std::shared_ptr<RemoteCall>& call) {
  asio::use_service<CallsOfContext>(context).note(call);
}

}  // namespace brelmor::client::http::detail
