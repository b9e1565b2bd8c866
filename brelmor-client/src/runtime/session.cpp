/*
 * Runs a coroutine as a named session that can be cancelled, watched and asked for its error from
 * other threads. The task and the cancellation run on one strand. When the task ends, its handler
 * logs the outcome, stores the error, marks the session done and wakes the watchers, in that
 * order.
 */
#include "brelmor/client/runtime/session.h"

#include <atomic>
#include <mutex>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "brelmor/client/runtime/change_signal.h"
#include "brelmor/client/runtime/task_end.h"

namespace brelmor::client::runtime {
namespace {

namespace asio = boost::asio;

class SessionImpl : public Session, public std::enable_shared_from_this<SessionImpl> {
 public:
  explicit SessionImpl(const asio::any_io_executor& ex)
      : strand_(asio::make_strand(ex)), ended_(ChangeSignal::create()) {}

  void start(std::function<asio::awaitable<void>()> task, std::string name) {
    // The completion handler holds the session, so it lives until the task ends even if every
    // caller drops it.
    auto self = shared_from_this();
    asio::co_spawn(strand_, std::move(task),
                   asio::bind_cancellation_slot(cancel_.slot(), [self, name = std::move(name)](std::exception_ptr e) {
                     log_task_failure(name, e);
                     {
                       std::lock_guard lock(self->mu_);
                       self->error_ = e;
                     }
                     // Set after the error and before the fire: whoever sees done can read the
                     // final error, and a woken watcher finds done set.
                     self->done_ = true;
                     self->ended_->fire();
                   }));
  }

  void cancel() override {
    // The slot belongs to the task's strand: emit there, never concurrently
    // with the task itself.
    auto self = shared_from_this();
    // Returns before the task has stopped; use finished() to wait for that.
    asio::post(strand_, [self] {
      if (!self->done_) self->cancel_.emit(asio::cancellation_type::terminal);
    });
  }

  bool is_finished() const override { return done_; }

  asio::awaitable<void> finished() override {
    // Subscribing before testing done_ closes the gap: an end after the test still moves the
    // version past the one seen.
    auto watch = ended_->subscribe();
    if (done_) co_return;
    // The end fires once; a watcher that subscribed before it sees it.
    while (!done_) co_await watch.changed();
  }

  std::exception_ptr error() const override {
    std::lock_guard lock(mu_);
    return error_;
  }

 private:
  asio::strand<asio::any_io_executor> strand_;
  asio::cancellation_signal cancel_;
  std::shared_ptr<ChangeSignal> ended_;
  std::atomic<bool> done_{false};
  mutable std::mutex mu_;
  // Null while the task runs and after a normal end, so read it together with is_finished().
  std::exception_ptr error_;
};

}  // namespace

std::shared_ptr<Session> spawn_session(const asio::any_io_executor& ex,
                                       std::function<asio::awaitable<void>()> task, std::string name) {
  auto s = std::make_shared<SessionImpl>(ex);
  // Kept out of the constructor because shared_from_this() needs an owning shared_ptr to exist
  // already.
  s->start(std::move(task), std::move(name));
  return s;
}

}  // namespace brelmor::client::runtime
