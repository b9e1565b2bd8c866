// WsLink: the WebSocket of one sync session, over TCP or TLS.
//
// `open` connects to a "ws://" or "wss://" address (lower case; anything else
// is refused before connecting), with TLS 1.3 only, the given roots, the
// server's name sent (SNI) and checked against its certificate. Connecting,
// TLS and the WebSocket handshake together end after 15 s. Once open, the
// link ends a read with an error when nothing (frame, ping or pong) came
// from the server for 30 s; it pings the server when quiet for 15 s, and
// `ping` sends one more at the caller's pace.
//
// One read and one write may be under way at once; reads and writes must be
// started from the link's executor (a strand: the session runs on it).
// Dropping the link, or `close_now`, closes the connection without a closing
// handshake.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "brelmor/client/error.h"
#include "brelmor/client/http/tls_roots.h"
#include "brelmor/core/result.h"

namespace brelmor::client::sync {

inline constexpr std::chrono::seconds kLinkOpenTimeout{15};
inline constexpr std::chrono::seconds kLinkSilenceTimeout{30};
// How long a written frame may take to leave the socket's send queue.
inline constexpr std::chrono::seconds kLinkDrainTimeout{10};

// What one read gave.
struct LinkFrame {
  enum Kind { text, binary, closed } kind = text;
  std::string data;
};

class WsLink {
 public:
  virtual ~WsLink() = default;

  virtual boost::asio::awaitable<Expected<LinkFrame, Error>> read() = 0;
  virtual boost::asio::awaitable<Status> write_text(std::string_view text) = 0;
  virtual boost::asio::awaitable<Status> ping() = 0;
  // Waits until every written byte has left the socket's send queue, up
  // to `limit`; an error when it has not.
  virtual boost::asio::awaitable<Status> drained(std::chrono::milliseconds limit) = 0;
  // Closes the connection at once, without a closing handshake: a read or a
  // write under way ends with an error, and so does any started later. A
  // read or write of the link may miss a cancellation that comes between two
  // of its steps and go on waiting on the socket; a closed socket it cannot
  // miss.
  virtual void close_now() = 0;
};

// Opens the link; the error is the WebSocket layer's own (the caller adds
// its context). `url` may carry the token: it never appears in an error.
boost::asio::awaitable<Expected<std::unique_ptr<WsLink>, Error>> open_ws_link(std::string url,
                                                                              const http::TlsRoots& roots);

}  // namespace brelmor::client::sync
