#include "brelmor/client/sync/frame_queue.h"

#include <utility>

namespace brelmor::client::sync {

namespace asio = boost::asio;

asio::awaitable<void> FrameQueue::read_all(WsLink& link) {
  for (;;) {
    while (items_.size() >= kMaxFramesAhead) co_await space_.wait();
    auto r = co_await link.read();
    if (!r) {
      push({std::nullopt, std::move(r).error()});
      break;
    }
    if (r->kind == LinkFrame::closed) {
      push({std::nullopt, Error(kClosedByServerText)});
      break;
    }
    push({std::move(*r), std::nullopt});
  }
  ended_.fire();
  // The session ends on the queued end; this side waits to be dropped.
  for (;;) co_await space_.wait();
}

runtime::Branch FrameQueue::ready() { return runtime::wake_branch(ready_); }

Incoming FrameQueue::pop() {
  Incoming item = std::move(items_.front());
  items_.pop_front();
  // One wake-up stands for "not empty": the next item needs another.
  if (!items_.empty()) ready_.fire();
  space_.fire();
  return item;
}

asio::awaitable<void> FrameQueue::end_queued() { co_await ended_.wait(); }

std::optional<Error> FrameQueue::queued_end() const {
  if (!items_.empty() && items_.back().end) return items_.back().end;
  return std::nullopt;
}

void FrameQueue::push(Incoming item) {
  items_.push_back(std::move(item));
  ready_.fire();
}

}  // namespace brelmor::client::sync
