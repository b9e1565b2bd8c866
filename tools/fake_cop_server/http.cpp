// The HTTP side of the test COP server: one task per connection reads its
// requests in turn, logs each, applies the script that matches, and answers
// from the script, the route table, or the WebSocket upgrade on "/ws".
#include <sys/epoll.h>

#include <system_error>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "brelmor/client/http/path.h"
#include "brelmor/client/runtime/select.h"
#include "server_state.h"

namespace brelmor::fake_cop {

namespace {

// The value of `name` in a query, percent-decoded ("+" kept as it is).
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) return client::http::percent_decode(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// Ends when the peer of `s` closes or resets the connection. Bytes it sends
// meanwhile (a TLS close alert, a pipelined request) do not end it: the
// socket is watched for the peer's hang-up alone, through an epoll set of
// its own that the server's loop waits on. Never ends when `s` is closed on
// this side; the caller ends the wait then.
asio::awaitable<void> peer_hangup(tcp::socket& s) {
  int set = ::epoll_create1(EPOLL_CLOEXEC);
  if (set < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
  asio::posix::stream_descriptor watch(s.get_executor(), set);
  epoll_event ev{};
  ev.events = EPOLLRDHUP;  // EPOLLHUP and EPOLLERR are always reported
  if (::epoll_ctl(set, EPOLL_CTL_ADD, s.native_handle(), &ev) != 0)
    throw std::system_error(errno, std::generic_category(), "epoll_ctl");
  boost::system::error_code ec;
  co_await watch.async_wait(asio::posix::stream_descriptor::wait_read, asio::redirect_error(asio::use_awaitable, ec));
}

FakeRequest to_fake(const HttpRequest& req) {
  FakeRequest r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  auto q = r.target.find('?');
  r.path = r.target.substr(0, q);
  if (q != std::string::npos) r.query = r.target.substr(q + 1);
  for (const auto& f : req) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  r.body = req.body();
  return r;
}

// The log entry of a request: its method, target, headers, and `body` (the
// request's own when not given).
LogEntry request_entry(const FakeRequest& r, std::string kind, std::optional<std::string> body = std::nullopt) {
  LogEntry e;
  e.kind = std::move(kind);
  e.method = r.method;
  e.target = r.target;
  e.headers = r.headers;
  e.body = body ? std::move(*body) : r.body;
  return e;
}

// Reads the next request; nothing when the connection ends or the request
// does not parse.
template <class Stream>
asio::awaitable<std::optional<HttpRequest>> read_request(Stream& stream, beast::flat_buffer& buffer) {
  bhttp::request_parser<bhttp::string_body> parser;
  parser.body_limit(std::uint64_t{128} << 20);
  parser.header_limit(64 * 1024);
  boost::system::error_code ec;
  co_await bhttp::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::nullopt;
  co_return parser.release();
}

// Writes the answer; false when the connection is to end after it (a write
// error, or an answer that does not keep the connection alive).
template <class Stream>
asio::awaitable<bool> write_answer(Stream& stream, const FakeResponse& a, const HttpRequest& req, bool keep_alive) {
  bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(a.status), req.version()};
  if (!a.content_type.empty()) res.set(bhttp::field::content_type, a.content_type);
  for (const auto& [n, v] : a.headers) res.set(n, v);
  res.body() = a.body;
  res.keep_alive(keep_alive);
  res.prepare_payload();
  boost::system::error_code ec;
  co_await bhttp::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec && res.keep_alive();
}

FakeResponse route_answer(ServerContext& server, FakeRequest& r) {
  if (const Route* route = match_route(r)) return route->handler(server, r);
  return json_answer(404, R"({"error":"Introuvable"})");
}

// Keeps a connection in the server's closers (so that down() and the
// server's end reset it) until the connection ends or becomes a WebSocket,
// whose session keeps one of its own.
class CloserEntry {
 public:
  CloserEntry(FakeCopServer::Impl& server, tcp::socket& sock)
      : server_(server), it_(server.closers.insert(server.closers.end(), [&sock] { hard_reset(sock); })) {}
  ~CloserEntry() { drop(); }
  CloserEntry(const CloserEntry&) = delete;
  CloserEntry& operator=(const CloserEntry&) = delete;
  void drop() {
    if (!dropped_) server_.closers.erase(it_);
    dropped_ = true;
  }

 private:
  FakeCopServer::Impl& server_;
  std::list<std::function<void()>>::iterator it_;
  bool dropped_ = false;
};

}  // namespace

void hard_reset(tcp::socket& s) {
  boost::system::error_code ec;
  s.set_option(asio::socket_base::linger(true, 0), ec);
  s.close(ec);
}

asio::awaitable<void> hold_open(tcp::socket& s) {
  asio::steady_timer t(s.get_executor(), std::chrono::minutes(10));
  while (s.is_open()) {
    t.expires_after(std::chrono::milliseconds(100));
    boost::system::error_code ec;
    co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

// Holds a request unanswered until a release, the client's close or a drop
// (down() or the server's end), without holding the server's thread.
asio::awaitable<FakeCopServer::Impl::HoldEnd> FakeCopServer::Impl::hold_request(tcp::socket& sock, std::string name) {
  auto h = std::make_shared<Held>();
  h->name = std::move(name);
  {
    std::lock_guard lock(mu);
    held.push_back(h);
  }
  held_changed.notify_all();
  co_await client::runtime::select(client::runtime::wake_branch(h->wake), client::runtime::Branch(peer_hangup(sock)));
  HoldEnd end = HoldEnd::abandoned;
  {
    std::lock_guard lock(mu);
    if (h->released)
      end = HoldEnd::released;
    else if (h->dropped || !sock.is_open())
      end = HoldEnd::dropped;
    held.remove(h);
  }
  held_changed.notify_all();
  co_return end;
}

// Does what a script does before the answer: a delay, a hold, or the end of
// the connection (stall, close, reset, a wrong handshake). False when the
// connection has ended.
template <class Stream>
asio::awaitable<bool> FakeCopServer::Impl::play_script(Stream& stream, const Script& script, const FakeRequest& r,
                                                       bool upgrade) {
  tcp::socket& sock = lowest_socket(stream);
  boost::system::error_code ec;
  switch (script.action) {
    case Action::delay: {
      asio::steady_timer t(io, std::chrono::milliseconds(script.delay_ms));
      co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      co_return true;
    }
    case Action::hold: {
      const HoldEnd end = co_await hold_request(sock, script.hold);
      if (end == HoldEnd::abandoned) {
        LogEntry gone;
        gone.kind = "abandoned";
        gone.method = r.method;
        gone.target = r.target;
        record(std::move(gone));
      }
      co_return end == HoldEnd::released;
    }
    case Action::stall:
      if (upgrade) record(request_entry(r, "ws_refused", "stall"));
      co_await hold_open(sock);
      co_return false;
    case Action::close:
      co_return false;
    case Action::reset:
      hard_reset(sock);
      co_return false;
    case Action::bad_handshake: {
      static constexpr std::string_view bad =
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Accept: cGFzIGxhIGJvbm5lIGNsZQ==\r\n\r\n";
      co_await asio::async_write(stream, asio::buffer(bad), asio::redirect_error(asio::use_awaitable, ec));
      co_await hold_open(sock);
      co_return false;
    }
    case Action::answer:
    case Action::redirect_trap:
      co_return true;
  }
  co_return true;
}

// The answer a script gives of its own: its body (after a delay or a
// release, only when it has one), or the redirect to the trap; nothing when
// the route is to answer.
std::optional<FakeResponse> FakeCopServer::Impl::scripted_answer(const Script& script, const FakeRequest& r) const {
  FakeResponse answer;
  switch (script.action) {
    case Action::delay:
    case Action::hold:
      if (script.body.empty()) return std::nullopt;
      [[fallthrough]];
    case Action::answer:
      answer.status = script.status;
      answer.body = script.body;
      answer.content_type = script.content_type;
      return answer;
    case Action::redirect_trap:
      answer.status = 302;
      answer.content_type.clear();
      answer.headers.emplace_back("Location", trap_url() + r.target);
      return answer;
    default:
      return std::nullopt;
  }
}

template <class Stream>
asio::awaitable<void> FakeCopServer::Impl::serve_http(Stream stream, bool trap) {
  auto self = shared_from_this();
  CloserEntry closer(*this, lowest_socket(stream));
  if (down && !trap) {
    hard_reset(lowest_socket(stream));
    co_return;
  }
  beast::flat_buffer buffer;
  for (;;) {
    std::optional<HttpRequest> req = co_await read_request(stream, buffer);
    if (!req) co_return;
    FakeRequest r = to_fake(*req);
    if (trap) {
      record(request_entry(r, "trap"));
      co_await write_answer(stream, json_answer(200, "{}"), *req, false);
      co_return;
    }
    const bool upgrade = beast::websocket::is_upgrade(*req) && r.path == "/ws";
    if (!upgrade) record(request_entry(r, "http"));
    std::optional<Script> script = take_script(r.method, r.path);
    if (script && !co_await play_script(stream, *script, r, upgrade)) co_return;
    std::optional<FakeResponse> answer = script ? scripted_answer(*script, r) : std::nullopt;
    if (!answer && upgrade) {
      auto token = query_value(r.query, "token");
      if (token && token_known(*token)) {
        record(request_entry(r, "ws_open"));
        closer.drop();
        co_await serve_ws(std::move(stream), std::move(*req));
        co_return;
      }
      answer = json_answer(401, R"({"error":"Jeton invalide"})");
    }
    if (!answer) answer = route_answer(*this, r);
    if (upgrade) record(request_entry(r, "ws_refused", std::to_string(answer->status)));
    // Nothing follows an interim answer given as the answer: the connection
    // ends with it, so a client sees it as the last word at once.
    const bool interim = answer->status >= 100 && answer->status <= 199;
    if (!co_await write_answer(stream, *answer, *req, req->keep_alive() && !upgrade && !interim)) co_return;
  }
}

template asio::awaitable<void> FakeCopServer::Impl::serve_http(PlainStream, bool);
template asio::awaitable<void> FakeCopServer::Impl::serve_http(TlsStream, bool);

}  // namespace brelmor::fake_cop
