// FrameQueue: the frames of one link, read ahead of the session that
// handles them.
//
// `read_all` reads the link into the queue in arrival order, never more than
// 64 frames ahead of the session: past that it waits for `pop` to make room.
// The end of the link (a close from the server or the end of the stream, as
// "Liaison fermée par le serveur", or a read error) is queued like a frame,
// after every frame that came before it, so those are handled first; the
// reader then reads no more and waits to be dropped.
//
// `ready` is a select branch that ends when the queue holds something, and
// that gives its wake-up back when it loses. `end_queued` ends once the end
// has been queued, at once when that happened earlier.
//
// Not thread-safe: the reader and the session run on the link's strand.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/error.h"
#include "brelmor/client/runtime/select.h"
#include "brelmor/client/runtime/wake_signal.h"
#include "brelmor/client/sync/ws_link.h"

namespace brelmor::client::sync {

inline constexpr std::size_t kMaxFramesAhead = 64;
inline constexpr const char* kClosedByServerText = "Liaison fermée par le serveur";

// What the reader hands to the session: a frame, or the end of the link.
struct Incoming {
  std::optional<LinkFrame> frame;
  std::optional<Error> end;
};

class FrameQueue {
 public:
  FrameQueue() = default;
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Never returns: the caller drops it (cancels it) once done with the link.
  boost::asio::awaitable<void> read_all(WsLink& link);

  runtime::Branch ready();
  // Takes the oldest item; only once `ready` has won.
  Incoming pop();
  std::size_t size() const { return items_.size(); }

  boost::asio::awaitable<void> end_queued();
  // The end of the link, while it waits in the queue.
  std::optional<Error> queued_end() const;

 private:
  void push(Incoming item);

  std::deque<Incoming> items_;
  runtime::WakeSignal ready_;
  runtime::WakeSignal space_;
  runtime::WakeSignal ended_;
};

}  // namespace brelmor::client::sync
