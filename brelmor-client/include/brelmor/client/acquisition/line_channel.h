// The line channel: a bounded queue of NMEA lines from many senders (the
// sources and the simulator) to one receiver (the line processor).
//
// A send waits while the queue holds `capacity` lines, so no line is ever
// dropped; it fails only once the receiver is gone. The receiver sees the
// channel end when every sender is gone and the queue is empty. Senders are
// counted handles: copying one adds a sender, dropping the last one closes
// the sending side. Waits are cancelled through their Asio cancellation
// slots, so a cancelled run ends its tasks wherever they wait.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace brelmor::client::acquisition {

inline constexpr std::size_t kLineChannelCapacity = 512;

namespace detail {
struct LineQueue;
}

class LineSender {
 public:
  LineSender() = default;
  explicit LineSender(std::shared_ptr<detail::LineQueue> q);
  LineSender(const LineSender& o);
  LineSender& operator=(const LineSender& o);
  LineSender(LineSender&& o) noexcept = default;
  LineSender& operator=(LineSender&& o) noexcept;
  ~LineSender();

  // Queues the line, waiting for room; false when the receiver is gone (the
  // line is then dropped, and so would every later one be).
  boost::asio::awaitable<bool> send(std::string line);
  // Queues every line of `lines` in order, as many at a time as there is
  // room for, each time under one lock and with one wake-up of the receiver;
  // `lines` is left empty. False when the receiver is gone. A source that
  // reads many lines at once hands them over this way, so the receiver takes
  // them in bursts rather than one by one.
  boost::asio::awaitable<bool> send_many(std::vector<std::string>& lines);
  // True once the receiver is gone.
  bool is_closed() const;
  // Drops this handle now (as the destructor would).
  void reset();

 private:
  std::shared_ptr<detail::LineQueue> q_;
};

class LineReceiver {
 public:
  LineReceiver() = default;
  explicit LineReceiver(std::shared_ptr<detail::LineQueue> q) : q_(std::move(q)) {}
  LineReceiver(LineReceiver&&) noexcept = default;
  LineReceiver& operator=(LineReceiver&& o) noexcept;
  LineReceiver(const LineReceiver&) = delete;
  LineReceiver& operator=(const LineReceiver&) = delete;
  ~LineReceiver();

  // The next line, or nothing once every sender is gone and the queue is empty.
  boost::asio::awaitable<std::optional<std::string>> receive();
  // Moves every queued line (at least one) into `out`, oldest first, waiting
  // for one when none is queued; false once every sender is gone and the
  // queue is empty. Lets the consumer take a burst under one lock.
  boost::asio::awaitable<bool> receive_all(std::deque<std::string>& out);

 private:
  void close();
  std::shared_ptr<detail::LineQueue> q_;
};

struct LineChannel {
  LineSender sender;
  LineReceiver receiver;
};

LineChannel make_line_channel(std::size_t capacity = kLineChannelCapacity);

}  // namespace brelmor::client::acquisition
