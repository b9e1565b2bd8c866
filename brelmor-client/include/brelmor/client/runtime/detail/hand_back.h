// HandBack: work that runs off the io threads (a job of the blocking pool, a
// transfer of the remote calls thread) for a coroutine that awaits it, and
// resumes that coroutine on its own executor when the work ends.
//
// One rule for such work when its caller's io_context goes first: the
// context's shutdown takes the caller away from the work, asks the work to
// stop if it can stop early (a transfer can, a store statement cannot), waits
// for it to end, and only then destroys the caller. Nothing is ever posted
// into a context that is going, and the work never outlives what it borrowed
// from its caller's frame.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>

namespace brelmor::client::runtime::detail {

class HandBack {
 public:
  virtual ~HandBack() = default;

  // Called once by the worker when the work has ended: its caller resumes,
  // unless its context is going.
  void work_ended();

  // The context's shutdown: see the header comment.
  void caller_context_going();

 protected:
  // Asks the work to end soon; the work still calls work_ended().
  virtual void stop_early() {}

  // Keeps `handler` (the awaiting coroutine) until the work ends, and notes
  // the work with the handler's io_context. Called once, before the work is
  // handed to its thread.
  template <class Handler>
  void await_with(std::shared_ptr<HandBack> self, Handler handler);

 private:
  class Caller {
   public:
    virtual ~Caller() = default;
    virtual void resume() = 0;
  };
  template <class Handler>
  class HandlerCaller;

  static void note_with_context(boost::asio::execution_context& context, const std::shared_ptr<HandBack>& work);

  // Guards the caller and `ended_` between the worker's thread and the
  // context's shutdown: the caller is posted under it, so a shutdown either
  // takes the caller first or finds it posted whole.
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
  std::unique_ptr<Caller> caller_;
};

template <class Handler>
class HandBack::HandlerCaller final : public Caller {
 public:
  explicit HandlerCaller(Handler handler)
      : work_(boost::asio::make_work_guard(boost::asio::get_associated_executor(handler))),
        handler_(std::move(handler)) {}

  void resume() override {
    auto home = work_.get_executor();
    boost::asio::post(home, [handler = std::move(handler_)]() mutable {
      // A cancellation handler may point at the work: it must not fire
      // once the caller runs again.
      auto slot = boost::asio::get_associated_cancellation_slot(handler);
      if (slot.is_connected()) slot.clear();
      std::move(handler)();
    });
    work_.reset();
  }

 private:
  boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>> work_;
  Handler handler_;
};

template <class Handler>
void HandBack::await_with(std::shared_ptr<HandBack> self, Handler handler) {
  auto executor = boost::asio::get_associated_executor(handler);
  caller_ = std::make_unique<HandlerCaller<Handler>>(std::move(handler));
  note_with_context(boost::asio::query(executor, boost::asio::execution::context), self);
}

}  // namespace brelmor::client::runtime::detail
