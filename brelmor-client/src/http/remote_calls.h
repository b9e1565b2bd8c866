// The "remote calls" thread: every transfer of the remote HTTP client runs
// here, on one libcurl multi handle, so that a call waiting on the network
// holds no thread of its own.
//
// Each kind of call has its own places (remote_call_places); a call waits
// for one of its kind's in order of hand-over, and only behind calls of its
// kind. The wait counts against the call's time limit, and a call starts
// only with a third of it left at least (latest_start): all calls of a kind
// have the same limit and wait in order, so a call that waited behind slow
// ones would otherwise get its place a moment before its deadline, and go
// out only to be abandoned, a write perhaps applied by the server with its
// caller told nothing came back. A call still waiting two thirds into its
// limit ends as never sent, which its caller can act on (a read is answered
// from the cache, a write is queued). The thread wakes for the first of
// these instants among the waiting calls.
//
// What a call that starts has for its transfer depends on what it does. A
// read (GET, HEAD) gets what is left of its limit: its caller waits no
// longer than the limit, and a read cut short costs nothing but a retry.
// A write (any other method) gets a whole limit, however long it waited
// for its place or its caller for its turn: once sent, a write cut short is
// answered "not received" while the server may well apply it, and the
// page, seeing an error, sends it again. A third of the limit would not
// do: a server slow enough to answer writes in two thirds of it makes every
// write that waited behind another one miss its answer.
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
//
// A local caller that closes its connection gives its call up only once an
// io thread has read the close. When hundreds of callers close at once, the
// places their calls free would be refilled, at once and here, by calls
// whose callers' closes are still unread: those would reach the server for
// nobody. So just before a call for a local caller starts, this thread
// looks at the caller's socket itself (a poll for a hang-up that takes no
// time and reads nothing): the kernel knows of every close of the burst as
// soon as it happened. A call whose caller has closed is set aside, not
// started, until the give-up that the io thread's read of the close brings
// (or its latest start, whichever comes first: it then ends as given up,
// never as unsent, so that a write of a caller who left is never queued).
// The other way, letting a burst of closes be read before freed places are
// refilled, would have to guess how long a burst lasts. The socket cannot
// be closed under the poll: the caller's connection is closed only after
// its handler, which waits for this call to end; and a poll of a number
// that names nothing or something else has no effect but its answer, about
// a call given up anyway.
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
  // The limit counts from `since`, the hand-over unless the caller began
  // waiting earlier; a `write` that starts has it whole for its transfer.
  RemoteCall(RemoteCallKind kind, std::chrono::milliseconds limit, std::chrono::steady_clock::time_point since,
             int caller_socket, bool write)
      : kind(kind),
        latest_start(since + http::latest_start(limit)),
        caller_socket(caller_socket),
        limit_(limit),
        deadline_(since + limit),
        write_(write) {}

  // The transfer, set up before hand-over.
  virtual CURL* easy() = 0;
  // The transfer gets its place, with `time` for all of it.
  virtual void about_to_start(std::chrono::milliseconds time) = 0;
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

  // What the transfer has if it starts `now` (see above).
  std::chrono::milliseconds time_for_transfer(std::chrono::steady_clock::time_point now) const {
    if (write_) return limit_;
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now);
  }

  const RemoteCallKind kind;
  // A call not started by then never starts.
  const std::chrono::steady_clock::time_point latest_start;
  // The local caller's connection, looked at before the start; -1 for none.
  const int caller_socket;
  std::atomic<bool> given_up{false};
  // Written by the remote calls thread before the caller resumes; nothing
  // when the call was given up.
  std::optional<Expected<RemoteAnswer, RemoteError>> result;

 private:
  void stop_early() override { give_up(); }

  const std::chrono::milliseconds limit_;
  const std::chrono::steady_clock::time_point deadline_;
  const bool write_;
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
