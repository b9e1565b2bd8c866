// The local HTTP/1.1 server: serves a RouteTable on a bound listener.
//
// One coroutine per connection, keep-alive and pipelining as HTTP/1.1 asks.
// For each request the guard runs first on the header alone; then the route
// and method are looked up (404, 405 with `Allow`, 400 for a capture that is
// not UTF-8); then, only for a handler that reads one, the body is read up to
// the route's limit (415 for a JSON route not sent as JSON, 413 over the
// limit). The body of a refused request (guard, 404, 405, 400, 413, 415) is
// never read: the answer goes out and the connection is closed, since the
// unread bytes cannot be told from the next request. The body that an
// admitted handler ignores is discarded after the handler ran, when within
// the route's limit, so that its connection goes on. HEAD is answered by the GET handler with the same status and
// headers and no body. Nothing else is added to an answer.
//
// For a route that asks for it (`cancel_on_close`), the connection is
// watched while the handler runs: when the caller closes it, the handler is
// cancelled and the connection ends without an answer. Bytes of a pipelined
// request arriving meanwhile are no close: they wait for their turn. The
// handler is also given the connection's socket (Request::caller_socket), so
// that a remote call can see a close before it is read here.
//
// Connections are bounded: a request's header must arrive within
// `header_timeout` of the connection's opening or of the previous answer
// (so an idle keep-alive connection is closed after that time too), and its
// body, read or dropped, within `body_timeout` of the header; a header
// block over 64 KiB is answered 431 and the connection closed; at most
// `max_connections` are open at once, a new one beyond that taking the place
// of the oldest connection that is waiting for a request.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "brelmor/client/http/route_table.h"

namespace brelmor::client::http {

struct ServerOptions {
  // The secret that the guard requires of every request; never empty in use.
  std::string session_secret;
  std::chrono::steady_clock::duration header_timeout = std::chrono::seconds(30);
  std::chrono::steady_clock::duration body_timeout = std::chrono::seconds(30);
  std::size_t max_connections = 512;
};

// Binds a loopback listener as the start-up does: address reuse on, backlog
// 128. Throws boost::system::system_error when the address cannot be bound.
boost::asio::ip::tcp::acceptor bind_listener(const boost::asio::any_io_executor& ex,
                                             const boost::asio::ip::tcp::endpoint& endpoint);

// Accepts until the listener fails or is closed; each connection runs on its
// own task of the listener's executor.
boost::asio::awaitable<void> serve_local_http(boost::asio::ip::tcp::acceptor listener,
                                              std::shared_ptr<const RouteTable> routes, ServerOptions options);

}  // namespace brelmor::client::http
