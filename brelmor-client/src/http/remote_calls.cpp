/*
 * Runs the loop that carries remote calls from hand-over to their end. Other threads only append
 * to a locked list or set a flag, then wake the loop. Each turn sorts new calls into the lane of
 * their kind, ends those given up or late, fills free places, lets libcurl work, and collects what
 * finished before sleeping. Whatever the reason a call ends, it passes through finish, which
 * stores the result and then signals the caller.
 */
#include "remote_calls.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brelmor::client::http::detail {

namespace {

using Clock = std::chrono::steady_clock;

// Sizes lanes_, which index_of indexes unchecked, so every kind's value must stay below it. A new
// kind must also join the list in run, or its calls would wait until their latest start and end as
// not sent.
constexpr size_t kKindCount = 5;
constexpr size_t index_of(RemoteCallKind kind) { return static_cast<size_t>(kind); }

Expected<RemoteAnswer, RemoteError> no_place_in_time() {
  return Unexpected{RemoteError{Error("Serveur COP occupé : l'appel n'a pas pu partir dans le délai"),
                                RemoteFailure::not_sent}};
}

// True when the local caller has closed its connection (or it failed), as
// the kernel knows it now; nothing is read.
bool caller_has_closed(int socket) {
  if (socket < 0) return false;
  pollfd watched{socket, POLLRDHUP, 0};
  // A failed poll counts as not closed, so the call goes ahead.
  if (::poll(&watched, 1, 0) <= 0) return false;
  return (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

class RemoteCalls {
 public:
  // Never destroyed: the thread serves the process until it ends.
  static RemoteCalls& instance() {
    static auto* calls = new RemoteCalls;
    return *calls;
  }

  void submit(std::shared_ptr<RemoteCall> call) {
    {
      std::lock_guard lock(handed_mutex_);
      handed_.push_back(std::move(call));
    }
    wake();
  }

  // Callable from any thread. A wake-up sent while the loop is not polling is kept by libcurl and
  // ends the next poll at once, so a hand-over between take_handed and the poll is not missed.
  void wake() { curl_multi_wakeup(multi_); }

 private:
  RemoteCalls() : multi_(curl_multi_init()) {
    if (!multi_) throw std::runtime_error("Client HTTP impossible à créer");
    // The members are all built before the constructor body runs, so the thread can use them at
    // once.
    std::thread([this] {
      pthread_setname_np(pthread_self(), "remote calls");
      run();
    }).detach();
  }

  struct Lane {
    std::deque<std::shared_ptr<RemoteCall>> waiting;
    // Calls whose callers have closed, waiting for their give-up.
    std::vector<std::shared_ptr<RemoteCall>> set_aside;
    std::vector<std::shared_ptr<RemoteCall>> running;
  };

  void run() {
    for (;;) {
      take_handed();
      // Before the starts, so that places freed by given-up running calls are filled in the same
      // turn.
      drop_given_up_and_late();
      for (RemoteCallKind kind : {RemoteCallKind::link, RemoteCallKind::account, RemoteCallKind::tiles,
                                  RemoteCallKind::drain, RemoteCallKind::relay})
        start_waiting(kind);
      int running = 0;
      curl_multi_perform(multi_, &running);
      // A place freed: its next call starts now, not at the next wake-up.
      if (collect_finished()) continue;
      curl_multi_poll(multi_, nullptr, 0, poll_ms(), nullptr);
    }
  }

  void take_handed() {
    std::vector<std::shared_ptr<RemoteCall>> handed;
    {
      // Only the swap is done under the lock; the sorting into lanes does not hold up callers.
      std::lock_guard lock(handed_mutex_);
      handed.swap(handed_);
    }
    for (auto& call : handed) lanes_[index_of(call->kind)].waiting.push_back(std::move(call));
  }

  void drop_given_up_and_late() {
    const auto now = Clock::now();
    for (Lane& lane : lanes_) {
      std::erase_if(lane.waiting, [&](const std::shared_ptr<RemoteCall>& call) {
        // Tested before the time: a call both given up and late ends with no result, not as
        // unsent.
        if (call->given_up) {
          finish(*call, std::nullopt);
        } else if (now >= call->latest_start) {
          finish(*call, no_place_in_time());
        } else {
          return false;
        }
        return true;
      });
      std::erase_if(lane.set_aside, [&](const std::shared_ptr<RemoteCall>& call) {
        if (!call->given_up && now < call->latest_start) return false;
        finish(*call, std::nullopt);
        return true;
      });
      std::erase_if(lane.running, [&](const std::shared_ptr<RemoteCall>& call) {
        if (!call->given_up) return false;
        // The handle must leave the multi handle before finish frees it.
        curl_multi_remove_handle(multi_, call->easy());
        finish(*call, std::nullopt);
        return true;
      });
    }
  }

  void start_waiting(RemoteCallKind kind) {
    Lane& lane = lanes_[index_of(kind)];
    // A call that is ended or set aside takes no place, so the loop goes on to the next. With one
    // place free and three calls waiting, the first of them given up, the second starts and the
    // third waits.
    while (lane.running.size() < remote_call_places(kind) && !lane.waiting.empty()) {
      std::shared_ptr<RemoteCall> call = std::move(lane.waiting.front());
      lane.waiting.pop_front();
      // Read again here: a caller may have left since this turn began.
      if (call->given_up) {
        finish(*call, std::nullopt);
        continue;
      }
      const auto now = Clock::now();
      if (now >= call->latest_start) {
        finish(*call, no_place_in_time());
        continue;
      }
      // Its close may not have been read yet (see remote_calls.h).
      if (caller_has_closed(call->caller_socket)) {
        lane.set_aside.push_back(std::move(call));
        continue;
      }
      // Sets the time limits on the easy handle, so it comes before the handle is added.
      call->about_to_start(call->time_for_transfer(now));
      if (curl_multi_add_handle(multi_, call->easy()) != CURLM_OK) {
        finish(*call, Unexpected{RemoteError{Error("Client HTTP impossible à créer"), RemoteFailure::not_sent}});
        continue;
      }
      lane.running.push_back(std::move(call));
    }
  }

  // True when a transfer ended.
  bool collect_finished() {
    bool any = false;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      const CURLcode code = msg->data.result;  // msg is invalid once the handle is removed
      for (Lane& lane : lanes_) {
        auto at = std::find_if(lane.running.begin(), lane.running.end(),
                               [&](const std::shared_ptr<RemoteCall>& c) { return c->easy() == easy; });
        if (at == lane.running.end()) continue;
        // Keeps the call alive once its lane entry is erased.
        std::shared_ptr<RemoteCall> call = std::move(*at);
        lane.running.erase(at);
        // Read before finish, whose close_transfer frees the easy handle the outcome is taken
        // from.
        auto outcome = call->outcome(code);
        curl_multi_remove_handle(multi_, easy);
        finish(*call, std::move(outcome));
        any = true;
        break;
      }
    }
    return any;
  }

  // Until the next latest start of a call not started, at most a second.
  int poll_ms() const {
    auto next = Clock::now() + std::chrono::seconds(1);
    for (const Lane& lane : lanes_) {
      for (const auto& call : lane.waiting) next = std::min(next, call->latest_start);
      for (const auto& call : lane.set_aside) next = std::min(next, call->latest_start);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    // The cast drops the fraction, so 1 ms is added: with 250.7 ms left the poll lasts 251 ms, not
    // 250, which would wake it just too early. An instant already past gives 0.
    return static_cast<int>(std::clamp<long long>(ms + 1, 0, 1000));
  }

  // The order matters: work_ended comes last, since the caller may resume from then on and read
  // the result. An empty outcome means given up.
  static void finish(RemoteCall& call, std::optional<Expected<RemoteAnswer, RemoteError>> outcome) {
    call.close_transfer();
    call.result = std::move(outcome);
    call.work_ended();
  }

  CURLM* multi_;
  std::mutex handed_mutex_;
  std::vector<std::shared_ptr<RemoteCall>> handed_;  // under handed_mutex_
  std::array<Lane, kKindCount> lanes_;               // the thread's own
};

}  // namespace

void submit_remote_call(std::shared_ptr<RemoteCall> call) { RemoteCalls::instance().submit(std::move(call)); }

void RemoteCall::give_up() {
  // Set before the wake-up, so the turn it brings sees the flag. On a call already ended it
  // changes nothing, as no lane holds it any more.
  given_up = true;
  RemoteCalls::instance().wake();
}

}  // namespace brelmor::client::http::detail
