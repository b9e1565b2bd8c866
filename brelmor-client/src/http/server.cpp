#include "brelmor/client/http/server.h"

#include <array>
#include <chrono>
#include <exception>
#include <limits>
#include <list>
#include <mutex>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>

#include "brelmor/client/http/guard.h"
#include "brelmor/client/http/rejections.h"
#include "brelmor/client/runtime/select.h"
#include "brelmor/client/runtime/task_end.h"
#include "brelmor/core/log.h"

namespace brelmor::client::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
constexpr auto kNothrow = asio::as_tuple(asio::use_awaitable);

constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr std::string_view kLogTarget = "brelmor_client::http";

bool wants_continue(const beast_http::fields& f) {
  const auto it = f.find(beast_http::field::expect);
  return it != f.end() && beast::iequals(it->value(), "100-continue");
}

struct Outcome {
  Response response;
  // A built-in file to send instead of `response`.
  std::optional<StaticBody> file;
  // An answer made of shared texts, to send instead of `response`.
  std::optional<JoinedResponse> joined;
  bool body_left = false;  // a body was announced and not read
  // An admitted request whose handler ignored its body: the body may be
  // discarded (up to this limit) so that the connection can go on.
  std::optional<std::size_t> discard_limit;
  // The caller closed the connection while its handler ran: nothing to send.
  bool caller_gone = false;
};

// Ends when the caller closes its side of the connection (or it fails).
// What arrives meanwhile, a pipelined request, is kept in `buffer` for the
// reads that follow the answer; past a header's worth, the watch stops
// reading (the caller waits for answers anyway) and only ends when cancelled.
asio::awaitable<void> caller_gone(beast::tcp_stream& stream, beast::flat_buffer& buffer) {
  while (buffer.size() < kHeaderLimit) {
    auto [ec, n] = co_await stream.socket().async_read_some(buffer.prepare(4096), kNothrow);
    buffer.commit(n);
    if (ec) co_return;
  }
  asio::steady_timer never(stream.get_executor(), asio::steady_timer::time_point::max());
  auto [ec] = co_await never.async_wait(kNothrow);
  (void)ec;
}

// Reads the body for a handler that wants it, or gives the refusal to send.
asio::awaitable<std::optional<Response>> read_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                                   beast_http::request_parser<beast_http::empty_body>& head,
                                                   const Route& route, const MethodRoute& method,
                                                   Request& req, bool& body_left,
                                                   std::chrono::steady_clock::duration timeout) {
  const auto& h = head.get();
  if (method.body == BodyRead::json) {
    const auto ct = h.find(beast_http::field::content_type);
    if (ct == h.end() || !is_json_content_type({ct->value().data(), ct->value().size()})) {
      co_return json_content_type_rejection();
    }
  }
  if (head.is_done()) co_return std::nullopt;  // no body was sent
  if (const auto len = head.content_length(); len && *len > route.body_limit) co_return body_too_large();

  // A body that stalls holds the connection no longer than a header may.
  stream.expires_after(timeout);
  if (wants_continue(h)) {
    static constexpr std::string_view go = "HTTP/1.1 100 Continue\r\n\r\n";
    auto [ec, n] = co_await asio::async_write(stream, asio::buffer(go.data(), go.size()), kNothrow);
    (void)n;
    if (ec) {
      stream.expires_never();
      co_return body_unreadable(ec.message());
    }
  }

  beast_http::request_parser<beast_http::string_body> parser(std::move(head));
  parser.body_limit(route.body_limit);
  auto [ec, n] = co_await beast_http::async_read(stream, buffer, parser, kNothrow);
  (void)n;
  stream.expires_never();
  if (ec == beast_http::error::body_limit) co_return body_too_large();
  if (ec) co_return body_unreadable(ec.message());
  body_left = false;
  req.body = std::move(parser.get().body());
  co_return std::nullopt;
}

asio::awaitable<Outcome> answer(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                beast_http::request_parser<beast_http::empty_body>& head, const RouteTable& routes,
                                const ServerOptions& options) {
  Outcome out;
  out.body_left = !head.is_done();
  const auto& h = head.get();

  if (auto refusal = guard_refusal(local_only_guard(h, options.session_secret))) {
    out.response = std::move(*refusal);
    co_return out;
  }

  const std::string_view target{h.target().data(), h.target().size()};
  const auto q = target.find('?');
  const std::string_view path = target.substr(0, q);
  const std::string_view method{h.method_string().data(), h.method_string().size()};

  Lookup found = routes.lookup(method, path);
  switch (found.kind) {
    case Lookup::Kind::not_found:
      out.response = not_found();
      co_return out;
    case Lookup::Kind::method_not_allowed:
      out.response = method_not_allowed(found.route->allow());
      co_return out;
    case Lookup::Kind::bad_capture:
      out.response = invalid_utf8_in_path(found.bad_capture);
      co_return out;
    case Lookup::Kind::found:
      break;
  }

  if (found.method->file) {
    if (out.body_left) out.discard_limit = found.route->body_limit;
    out.file = found.method->file;
    co_return out;
  }

  Request req;
  req.header = h.base();
  req.path = std::string(path);
  if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
  req.params = std::move(found.params);
  if (found.method->cancel_on_close) req.caller_socket = stream.socket().native_handle();

  if (found.method->body != BodyRead::none) {
    if (auto refusal = co_await read_body(stream, buffer, head, *found.route, *found.method, req, out.body_left,
                                       options.body_timeout)) {
      out.response = std::move(*refusal);
      co_return out;
    }
  }

  if (out.body_left) out.discard_limit = found.route->body_limit;
  try {
    if (found.method->joined) {
      out.joined = co_await found.method->joined(std::move(req));
    } else if (found.method->cancel_on_close) {
      // Whichever ends first cancels the other: a caller that has gone takes
      // the call it was waiting for with it.
      std::optional<Response> answered;
      runtime::Branch handled = runtime::value_branch(found.method->handler(std::move(req)), answered);
      runtime::Branch gone(caller_gone(stream, buffer));
      if (co_await runtime::select(std::move(handled), std::move(gone)) == 1) {
        out.caller_gone = true;
        co_return out;
      }
      out.response = std::move(*answered);
    } else {
      out.response = co_await found.method->handler(std::move(req));
    }
  } catch (const std::exception& e) {
    log::error(kLogTarget, "Erreur du gestionnaire de requête", {{"error", e.what()}});
    out.joined.reset();
    out.response = empty_response(beast_http::status::internal_server_error);
  }
  co_return out;
}

// Drops the body that an admitted handler ignored, so the bytes are not
// taken for the next request and the client sees no reset. False when it
// is over the limit or cannot be read: the connection is closed then.
asio::awaitable<bool> discard_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                   beast_http::request_parser<beast_http::empty_body>& head, std::size_t limit,
                                   std::chrono::steady_clock::duration timeout) {
  if (const auto len = head.content_length(); len && *len > limit) co_return false;
  if (wants_continue(head.get())) co_return false;  // the client waits for a go it does not need
  beast_http::request_parser<beast_http::string_body> parser(std::move(head));
  parser.body_limit(limit);
  stream.expires_after(timeout);
  auto [ec, n] = co_await beast_http::async_read(stream, buffer, parser, kNothrow);
  (void)n;
  stream.expires_never();
  co_return !ec;
}

// Writes an answer; for HEAD the same status and headers, Content-Length
// included, and no body.
template <class Body>
asio::awaitable<boost::system::error_code> write_answer(beast::tcp_stream& stream,
                                                        beast_http::response<Body>& res, bool is_head) {
  if (is_head) {
    beast_http::response_serializer<Body> sr(res);
    auto [ec, n] = co_await beast_http::async_write_header(stream, sr, kNothrow);
    (void)n;
    co_return ec;
  }
  auto [ec, n] = co_await beast_http::async_write(stream, res, kNothrow);
  (void)n;
  co_return ec;
}

// One open connection. Its stream lives here rather than in its coroutine
// so that the server can close it from outside (on the connection's strand)
// when a newer connection needs the place.
struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  bool waiting = true;  // waiting for a request (idle, or its header still coming); under the registry's lock
};

// The open connections, oldest first. At the cap, a new connection takes the
// place of the oldest one that is waiting for a request, so that a crowd of
// idle or slow sockets cannot keep the operator's page out; when every
// connection is busy with a request, the new one is refused.
class Connections {
 public:
  explicit Connections(std::size_t cap) : cap_(cap) {}

  // Lists `c`, or returns false when there is no place for it. The evicted
  // connection, if any, is closed on its own strand.
  bool admit(const std::shared_ptr<Connection>& c) {
    std::shared_ptr<Connection> evicted;
    {
      std::lock_guard lock(mutex_);
      if (open_.size() >= cap_) {
        auto it = open_.begin();
        while (it != open_.end() && !(*it)->waiting) ++it;
        if (it == open_.end()) return false;
        evicted = std::move(*it);
        open_.erase(it);
      }
      open_.push_back(c);
    }
    if (evicted) {
      asio::post(evicted->stream.get_executor(), [evicted] {
        boost::system::error_code ignored;
        evicted->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        evicted->stream.socket().close(ignored);
      });
    }
    return true;
  }

  void set_waiting(Connection& c, bool waiting) {
    std::lock_guard lock(mutex_);
    c.waiting = waiting;
  }

  void remove(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mutex_);
    open_.remove(c);
  }

 private:
  const std::size_t cap_;
  std::mutex mutex_;
  std::list<std::shared_ptr<Connection>> open_;
};

// Answers 431 to a header block over the limit, then closes. What the client
// is still sending is read and dropped for a moment first: closing with
// unread bytes would reset the connection and the answer could be lost.
asio::awaitable<void> refuse_header_too_large(beast::tcp_stream& stream) {
  Response res = text_response(beast_http::status::request_header_fields_too_large,
                               "Request header fields too large");
  res.keep_alive(false);
  res.prepare_payload();
  stream.expires_after(std::chrono::seconds(5));
  auto [wec, wn] = co_await beast_http::async_write(stream, res, kNothrow);
  (void)wn;
  if (wec) co_return;
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  std::array<char, 16 * 1024> sink;
  for (std::size_t drained = 0; drained < 4 * 1024 * 1024;) {
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), kNothrow);
    if (ec) break;
    drained += n;
  }
}

asio::awaitable<void> serve_connection(std::shared_ptr<Connection> conn, std::shared_ptr<Connections> registry,
                                       std::shared_ptr<const RouteTable> routes,
                                       std::shared_ptr<const ServerOptions> options) {
  beast::tcp_stream& stream = conn->stream;
  beast::flat_buffer buffer;
  for (;;) {
    beast_http::request_parser<beast_http::empty_body> head;
    head.header_limit(kHeaderLimit);
    // The header parser never reads a body; the route's limit applies later.
    head.body_limit(std::numeric_limits<std::uint64_t>::max());
    // The same bound covers an idle keep-alive connection and a header that
    // trickles in: either ends the connection when it runs out.
    registry->set_waiting(*conn, true);
    stream.expires_after(options->header_timeout);
    auto [ec, n] = co_await beast_http::async_read_header(stream, buffer, head, kNothrow);
    (void)n;
    if (ec == beast_http::error::header_limit) {
      registry->set_waiting(*conn, false);
      co_await refuse_header_too_large(stream);
      break;
    }
    if (ec) break;  // closed, timed out, or not HTTP: nothing sensible to answer
    stream.expires_never();
    registry->set_waiting(*conn, false);

    const bool is_head = head.get().method() == beast_http::verb::head;
    const unsigned version = head.get().version();
    const bool keep_alive = head.get().keep_alive();

    // Taken now: a handler that reads the body takes the parser over.
    const bool log_request = log::enabled(log::Level::debug, kLogTarget);
    std::string log_method, log_path;
    if (log_request) {
      std::string_view target = head.get().target();
      log_method = std::string(head.get().method_string());
      log_path = std::string(target.substr(0, target.find('?')));  // what follows '?' is the caller's business
    }

    Outcome out = co_await answer(stream, buffer, head, *routes, *options);
    if (out.caller_gone) break;
    if (out.body_left && out.discard_limit)
      out.body_left = !co_await discard_body(stream, buffer, head, *out.discard_limit, options->body_timeout);
    const bool close = !keep_alive || out.body_left;
    boost::system::error_code wec;
    // Logged before the answer goes out, so that a client that has its
    // answer can also find its line.
    auto log_answer = [&](unsigned status) {
      if (!log_request) return;
      log::debug(kLogTarget, "Requête traitée",
                 {{"method", std::move(log_method)}, {"path", std::move(log_path)}, {"status", std::to_string(status)}});
    };
    // Every kind of answer gets the same framing before it goes out.
    auto send = [&](auto& res) {
      res.version(version);
      res.prepare_payload();
      res.keep_alive(!close);
      log_answer(res.result_int());
      return write_answer(stream, res, is_head);
    };
    if (out.file) {
      // The bytes are the program's own: they are sent from where they lie.
      beast_http::response<beast_http::span_body<const char>> res{beast_http::status::ok, version};
      res.set(beast_http::field::content_type, out.file->content_type);
      res.body() = beast_http::span_body<const char>::value_type(out.file->bytes.data(), out.file->bytes.size());
      wec = co_await send(res);
    } else if (out.joined) {
      // Each text goes out from where it lies, shared with its maker.
      wec = co_await send(*out.joined);
    } else {
      wec = co_await send(out.response);
    }
    if (wec || close) break;
  }
  registry->remove(conn);
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

tcp::acceptor bind_listener(const asio::any_io_executor& ex, const tcp::endpoint& endpoint) {
  tcp::acceptor a(ex);
  a.open(endpoint.protocol());
  a.set_option(asio::socket_base::reuse_address(true));
  a.bind(endpoint);
  a.listen(128);
  return a;
}

asio::awaitable<void> serve_local_http(tcp::acceptor listener, std::shared_ptr<const RouteTable> routes,
                                       ServerOptions options) {
  auto opts = std::make_shared<const ServerOptions>(std::move(options));
  auto registry = std::make_shared<Connections>(opts->max_connections);
  for (;;) {
    // Each connection gets its own strand, so that it can be closed from
    // outside without racing its own reads and writes.
    auto [ec, socket] = co_await listener.async_accept(asio::make_strand(listener.get_executor()), kNothrow);
    if (ec == asio::error::operation_aborted || !listener.is_open()) co_return;
    if (ec) {
      // Out of descriptors or a connection reset while queued: pause briefly
      // rather than spin, then go on serving.
      asio::steady_timer pause(listener.get_executor(), std::chrono::milliseconds(50));
      co_await pause.async_wait(kNothrow);
      continue;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto conn = std::make_shared<Connection>(std::move(socket));
    if (!registry->admit(conn)) {
      conn->stream.socket().close(ignored);
      continue;
    }
    auto ex = conn->stream.get_executor();
    asio::co_spawn(ex, serve_connection(std::move(conn), registry, routes, opts),
                   runtime::log_task_end("connexion locale"));
  }
}

}  // namespace brelmor::client::http
