// The "remote calls" thread: every transfer of the remote HTTP client runs
// here, on one libcurl multi handle, so that a call waiting on the network
// holds no thread of its own.
//
// A call is handed over ready to go (its easy handle set up). At most
// `remote_calls_in_flight` transfers run at once; the others wait in order
// of hand-over and start as places free up, so that the time limit of a
// request runs from the start of its own transfer. A cancelled call leaves
// at once: a waiting one never starts, a running one is removed from the
// multi handle without waiting for a progress call. Each outcome is posted
// to the caller's executor. When an io_context goes while some of its
// calls are still under way, they are dropped, and nothing is posted into
// the context that is gone.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>

#include "brelmor/client/http/remote_client.h"

namespace brelmor::client::http::detail {

// nullopt: the caller gave the call up before its end.
using RemoteOutcome = std::optional<Expected<RemoteAnswer, RemoteError>>;

// Where an outcome goes: the awaiting coroutine, resumed on its executor.
class CallCompletion {
 public:
  virtual ~CallCompletion() = default;
  virtual void post(RemoteOutcome outcome) = 0;
};

class RemoteCall {
 public:
  virtual ~RemoteCall() = default;

  // The transfer, set up by the client before hand-over.
  virtual CURL* easy() = 0;
  // The transfer ended with `code`; read on the remote calls thread while
  // the easy handle is still whole.
  virtual Expected<RemoteAnswer, RemoteError> outcome(CURLcode code) = 0;
  // Frees the transfer; on the remote calls thread once it is out of the
  // multi handle, so that the shared connection cache is only ever touched
  // from that thread.
  virtual void close_transfer() = 0;

  // Hands the outcome to the waiting coroutine, once; later calls, and calls
  // after the caller's context went, do nothing.
  void hand_back(RemoteOutcome outcome);
  // The caller's context is going: the outcome will go nowhere. The
  // completion (and the coroutine it would resume) is destroyed by the
  // caller of this function, outside any lock.
  std::unique_ptr<CallCompletion> take_completion();

  std::mutex completion_mutex;
  std::unique_ptr<CallCompletion> completion;

  // Used by the remote calls thread only.
  enum class Stage { waiting, running, done };
  Stage stage = Stage::waiting;
};

// Hands a call to the remote calls thread; it waits its turn there.
void submit_remote_call(std::shared_ptr<RemoteCall> call);
// Asks the remote calls thread to drop a call (waiting or running) and to
// hand back "given up"; does nothing to a call already ended.
void cancel_remote_call(std::shared_ptr<RemoteCall> call);
// Keeps a weak note of the call with the io_context it reports to, so that
// the call is dropped if the context goes first.
void note_call_of_context(boost::asio::execution_context& context, const std::shared_ptr<RemoteCall>& call);

template <class Handler>
class HandlerCompletion final : public CallCompletion {
 public:
  explicit HandlerCompletion(Handler handler)
      : work_(boost::asio::make_work_guard(boost::asio::get_associated_executor(handler))),
        handler_(std::move(handler)) {}

  void post(RemoteOutcome outcome) override {
    auto home = work_.get_executor();
    boost::asio::post(home, [handler = std::move(handler_), outcome = std::move(outcome)]() mutable {
      // The cancellation handler points at the call: it must not fire once
      // the caller runs again.
      auto slot = boost::asio::get_associated_cancellation_slot(handler);
      if (slot.is_connected()) slot.clear();
      std::move(handler)(std::move(outcome));
    });
    work_.reset();
  }

 private:
  boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>> work_;
  Handler handler_;
};

// Starts `call` for the coroutine whose completion handler is `handler`: a
// cancellation of the caller cancels the call.
template <class Handler>
void start_remote_call(const std::shared_ptr<RemoteCall>& call, Handler handler) {
  auto slot = boost::asio::get_associated_cancellation_slot(handler);
  auto executor = boost::asio::get_associated_executor(handler);
  note_call_of_context(boost::asio::query(executor, boost::asio::execution::context), call);
  call->completion = std::make_unique<HandlerCompletion<Handler>>(std::move(handler));
  submit_remote_call(call);
  // Assigned last: the slot can only fire on the caller's executor, after
  // this initiation has returned, so the call is already handed over.
  if (slot.is_connected())
    slot.assign([weak = std::weak_ptr<RemoteCall>(call)](boost::asio::cancellation_type) {
      if (auto c = weak.lock()) cancel_remote_call(std::move(c));
    });
}

}  // namespace brelmor::client::http::detail
