// The "remote calls" thread: every transfer of the remote HTTP client runs
// here, on one libcurl multi handle, so that a call waiting on the network
// holds no thread of its own.
//
// Each kind of call has its own places (remote_call_places); a call waits
// for one of its kind's in order of hand-over, and only behind calls of its
// kind. The wait counts against the call's time limit: a call still waiting
// at its deadline ends as never sent, and one that starts gets what is left
// of its limit for its transfer.
//
// The program keeps this queue rather than libcurl's own (its bound on
// connections, with the transfers beyond it pending inside the multi
// handle): libcurl's bound is one for the whole handle, counting
// connections of any call, so one kind's slow transfers would take the
// places of every other kind; and a pending transfer is started by libcurl
// inside its own loop, with no moment left to see that its caller has gone
// (a given-up call must never reach the server).
//
// A call is given up by its caller at any time, from any thread (a flag,
// then a wake-up of the thread): a waiting one never starts, since the flag
// is read again just before a transfer is added, and a running one is
// removed from the multi handle at the thread's next turn. Only that thread
// touches the multi handle, the easy handles once handed over, and the
// connection cache they share.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "brelmor/client/http/remote_client.h"
#include "brelmor/client/runtime/detail/hand_back.h"

namespace brelmor::client::http::detail {

class RemoteCall : public runtime::detail::HandBack {
 public:
  RemoteCall(RemoteCallKind kind, std::chrono::milliseconds limit)
      : kind(kind), deadline(std::chrono::steady_clock::now() + limit) {}

  // The transfer, set up before hand-over.
  virtual CURL* easy() = 0;
  // The transfer gets its place, with `left` of its limit for all of it.
  virtual void about_to_start(std::chrono::milliseconds left) = 0;
  // The transfer ended with `code`; read while the easy handle is whole.
  virtual Expected<RemoteAnswer, RemoteError> outcome(CURLcode code) = 0;
  // Frees the transfer once it is out of the multi handle.
  virtual void close_transfer() = 0;

  // Hands the call to the remote calls thread and resumes `handler` with
  // the outcome in `result`; a cancellation of the handler gives the call up.
  template <class Handler>
  void start(std::shared_ptr<RemoteCall> self, Handler handler);

  // Asks the remote calls thread to drop the call; it ends with no result.
  void give_up();

  const RemoteCallKind kind;
  const std::chrono::steady_clock::time_point deadline;
  std::atomic<bool> given_up{false};
  // Written by the remote calls thread before the caller resumes; nothing
  // when the call was given up.
  std::optional<Expected<RemoteAnswer, RemoteError>> result;

 private:
  void stop_early() override { give_up(); }
};

void submit_remote_call(std::shared_ptr<RemoteCall> call);

template <class Handler>
void RemoteCall::start(std::shared_ptr<RemoteCall> self, Handler handler) {
  auto slot = boost::asio::get_associated_cancellation_slot(handler);
  await_with(self, std::move(handler));
  submit_remote_call(self);
  // The slot fires on the caller's executor, after this initiation has
  // returned: the call is handed over by then.
  if (slot.is_connected())
    slot.assign([weak = std::weak_ptr<RemoteCall>(self)](boost::asio::cancellation_type) {
      if (auto call = weak.lock()) call->give_up();
    });
}

}  // namespace brelmor::client::http::detail
