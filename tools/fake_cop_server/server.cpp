#include "fake_cop_server.h"

#include <openssl/ssl.h>
#include <sys/epoll.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "brelmor/client/runtime/select.h"
#include "brelmor/client/runtime/wake_signal.h"
#include "brelmor/client/sync/client_message_json.h"
#include "brelmor/core/datetime.h"
#include "brelmor/core/json/writer.h"
#include "route_table.h"

namespace brelmor::fake_cop {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

Account default_account() {
  return {"operateur", "mot de passe", "jt+&=% 1/x?y",
          R"({"id":"USR-1","username":"operateur","display_name":"Opérateur Un","role":"unit",)"
          R"("callsign":"ALPHA","created_at":"2026-01-01T00:00:00Z","last_active":"2026-01-01T00:00:00Z"})"};
}

namespace {

std::string percent_decode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The value of `name` in a query, percent-decoded ("+" kept as it is).
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) return percent_decode(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace

struct WsConn;

struct FakeCopServer::Impl : ServerContext, std::enable_shared_from_this<Impl> {
  Options options;
  asio::io_context io;
  std::optional<asio::ssl::context> tls;
  std::optional<tcp::acceptor> main_acceptor;
  tcp::acceptor trap_acceptor{io};
  unsigned short main_port = 0;
  std::thread thread;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  mutable std::mutex mu;
  std::vector<LogEntry> entries;
  uint64_t next_seq = 1;
  std::vector<Account> accounts;
  struct ScriptState {
    Script s;
    unsigned seen = 0;
  };
  std::vector<ScriptState> scripts;
  struct WsRuleState {
    WsRule r;
    unsigned seen = 0;
  };
  std::vector<WsRuleState> ws_rules;
  std::string sync_state_text;
  std::map<std::string, std::string> store;

  // A request held by a hold script. Its serving task waits on `wake`, fired
  // by a release (or a drop); the flags say which, under `mu`.
  struct Held {
    std::string name;
    client::runtime::WakeSignal wake;
    bool released = false;
    bool dropped = false;
  };
  enum class HoldEnd { released, abandoned, dropped };
  std::list<std::shared_ptr<Held>> held;  // under mu, in arrival order
  mutable std::condition_variable held_changed;
  bool closing = false;  // under mu: the server is ending, waits give up

  // Touched on the server's thread only.
  std::list<std::shared_ptr<WsConn>> conns;
  std::list<std::function<void()>> closers;  // one per open connection: resets it

  // ServerContext
  bool authorised(const FakeRequest& r) override {
    auto b = r.bearer();
    if (!b) return false;
    std::lock_guard lock(mu);
    for (const auto& a : accounts)
      if (a.token == *b) return true;
    return false;
  }
  void with_store(const std::function<void(std::map<std::string, std::string>&)>& f) override {
    std::lock_guard lock(mu);
    f(store);
  }
  std::optional<std::pair<std::string, std::string>> login(std::string_view user, std::string_view pass) override {
    std::lock_guard lock(mu);
    for (const auto& a : accounts)
      if (a.username == user && a.password == pass) return std::make_pair(a.user_json, a.token);
    return std::nullopt;
  }
  std::optional<std::string> account_user(const FakeRequest& r) override {
    auto b = r.bearer();
    std::lock_guard lock(mu);
    for (const auto& a : accounts)
      if (b && a.token == *b) return a.user_json;
    return std::nullopt;
  }
  bool set_account_user(const FakeRequest& r, std::string user_json) override {
    auto b = r.bearer();
    std::lock_guard lock(mu);
    for (auto& a : accounts)
      if (b && a.token == *b) {
        a.user_json = std::move(user_json);
        return true;
      }
    return false;
  }
  bool token_known(const std::string& token) {
    std::lock_guard lock(mu);
    for (const auto& a : accounts)
      if (a.token == token) return true;
    return false;
  }

  void record(LogEntry e) {
    std::lock_guard lock(mu);
    e.seq = next_seq++;
    e.at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    entries.push_back(std::move(e));
  }

  std::optional<Script> take_script(const std::string& method, const std::string& path) {
    std::lock_guard lock(mu);
    for (auto& st : scripts) {
      if (st.s.path != path || (!st.s.method.empty() && st.s.method != method)) continue;
      ++st.seen;
      if (st.s.nth == 0 || st.s.nth == st.seen) return st.s;
    }
    return std::nullopt;
  }

  size_t count_held(const std::string& name) const {
    size_t n = 0;
    for (const auto& h : held)
      if (name.empty() || h->name == name) ++n;
    return n;
  }

  // Ends the holds of that name (all when empty) as released or dropped.
  void end_holds(const std::string& name, bool drop) {
    {
      std::lock_guard lock(mu);
      for (auto it = held.begin(); it != held.end();) {
        if (!name.empty() && (*it)->name != name) {
          ++it;
          continue;
        }
        if (drop)
          (*it)->dropped = true;
        else
          (*it)->released = true;
        (*it)->wake.fire();
        it = held.erase(it);
      }
    }
    held_changed.notify_all();
  }

  std::vector<WsRule> take_ws_rules(const std::string& type) {
    std::lock_guard lock(mu);
    std::vector<WsRule> out;
    for (auto& st : ws_rules) {
      if (st.r.on_type != type) continue;
      ++st.seen;
      if (st.r.nth == 0 || st.r.nth == st.seen) out.push_back(st.r);
    }
    return out;
  }

  std::string sync_state_frame() {
    {
      std::lock_guard lock(mu);
      if (!sync_state_text.empty()) return sync_state_text;
    }
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("type");
    w.string("sync_state");
    w.key("payload");
    w.begin_object();
    for (const char* k : {"tracks", "clients", "recent_messages", "zones"}) {
      w.key(k);
      w.begin_array();
      w.end_array();
    }
    w.key("server_time");
    w.date(DateTime::now());
    w.end_object();
    w.end_object();
    return out;
  }

  std::string server_version() {
    std::lock_guard lock(mu);
    return options.server_version;
  }

  std::string trap_url() const {
    return "http://127.0.0.1:" + std::to_string(trap_acceptor.local_endpoint().port());
  }

  void start_main_listener();
  asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, int which);
  template <class Stream>
  asio::awaitable<void> serve_http(Stream stream, bool trap);
  asio::awaitable<HoldEnd> hold_request(tcp::socket& sock, std::string name);
  template <class Stream>
  asio::awaitable<void> serve_ws(Stream stream, bhttp::request<bhttp::string_body> req);
};

// One open WebSocket: its outgoing queue and the ways to end it.
// Called on the server's thread only.
struct WsConn {
  virtual ~WsConn() = default;
  virtual void send(std::string data, bool text) = 0;
  virtual void send_raw(std::string bytes) = 0;  // on the TCP stream, outside any frame
  virtual void close() = 0;
  virtual void reset() = 0;
  virtual void freeze() = 0;  // stop reading and writing, the TCP connection left open
};

namespace {

struct ClientFrameInfo {
  std::string type;
  size_t ops = 0;
};

ClientFrameInfo describe_client_frame(std::string_view text) {
  auto m = client::sync::read_client_message_text(text);
  if (!m) return {};
  ClientFrameInfo info{std::string(m->tag())};
  if (auto* b = std::get_if<client::sync::ClientMessage::OfflineBatch>(&m->kind)) info.ops = b->ops.size();
  return info;
}

template <class Stream>
tcp::socket& lowest_socket(Stream& s) {
  return beast::get_lowest_layer(s).socket();
}

void hard_reset(tcp::socket& s) {
  boost::system::error_code ec;
  s.set_option(asio::socket_base::linger(true, 0), ec);
  s.close(ec);
}

// Holds a connection open until it is closed from elsewhere or ten minutes pass.
asio::awaitable<void> hold_open(tcp::socket& s) {
  asio::steady_timer t(s.get_executor(), 10min);
  while (s.is_open()) {
    t.expires_after(100ms);
    boost::system::error_code ec;
    co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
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

FakeRequest to_fake(const bhttp::request<bhttp::string_body>& req) {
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

bhttp::response<bhttp::string_body> to_beast(const FakeResponse& a, unsigned version, bool keep_alive) {
  bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(a.status), version};
  if (!a.content_type.empty()) res.set(bhttp::field::content_type, a.content_type);
  for (const auto& [n, v] : a.headers) res.set(n, v);
  res.body() = a.body;
  res.keep_alive(keep_alive);
  res.prepare_payload();
  return res;
}

}  // namespace

void FakeCopServer::Impl::start_main_listener() {
  main_acceptor.emplace(io);
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), main_port);
  main_acceptor->open(ep.protocol());
  main_acceptor->set_option(asio::socket_base::reuse_address(true));
  main_acceptor->bind(ep);
  main_acceptor->listen();
  main_port = main_acceptor->local_endpoint().port();
  asio::co_spawn(io, accept_loop(*main_acceptor, 0), asio::detached);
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

asio::awaitable<void> FakeCopServer::Impl::accept_loop(tcp::acceptor& acceptor, int which) {
  auto self = shared_from_this();
  for (;;) {
    boost::system::error_code ec;
    tcp::socket s = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (!acceptor.is_open()) co_return;
      continue;
    }
    if (which == 1) {
      asio::co_spawn(io, serve_http(beast::tcp_stream(std::move(s)), true), asio::detached);
    } else if (tls) {
      asio::co_spawn(
          io,
          [self, s = std::move(s)]() mutable -> asio::awaitable<void> {
            beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(s)), *self->tls);
            boost::system::error_code ec;
            beast::get_lowest_layer(stream).expires_after(30s);
            co_await stream.async_handshake(asio::ssl::stream_base::server,
                                            asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            beast::get_lowest_layer(stream).expires_never();
            co_await self->serve_http(std::move(stream), false);
          },
          asio::detached);
    } else {
      asio::co_spawn(io, serve_http(beast::tcp_stream(std::move(s)), false), asio::detached);
    }
  }
}

template <class Stream>
asio::awaitable<void> FakeCopServer::Impl::serve_http(Stream stream, bool trap) {
  auto self = shared_from_this();
  tcp::socket& sock = lowest_socket(stream);
  auto closer = closers.insert(closers.end(), [&sock] { hard_reset(sock); });
  struct Unregister {
    Impl* impl;
    std::list<std::function<void()>>::iterator it;
    bool done = false;
    void now() {
      if (!done) impl->closers.erase(it);
      done = true;
    }
    ~Unregister() { now(); }
  } unregister{this, closer};

  beast::flat_buffer buffer;
  for (;;) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.body_limit(std::uint64_t{128} << 20);
    parser.header_limit(64 * 1024);
    boost::system::error_code ec;
    co_await bhttp::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    auto req = parser.release();
    FakeRequest r = to_fake(req);
    LogEntry e;
    e.kind = trap ? "trap" : "http";
    e.method = r.method;
    e.target = r.target;
    e.headers = r.headers;
    e.body = r.body;

    if (trap) {
      record(std::move(e));
      auto res = to_beast(json_answer(200, "{}"), req.version(), false);
      co_await bhttp::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
      co_return;
    }

    const bool upgrade = websocket::is_upgrade(req) && r.path == "/ws";
    if (!upgrade) record(std::move(e));
    std::optional<Script> script = take_script(r.method, r.path);
    if (script) {
      switch (script->action) {
        case Action::delay: {
          asio::steady_timer t(io, std::chrono::milliseconds(script->delay_ms));
          co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
          break;
        }
        case Action::hold: {
          const HoldEnd end = co_await hold_request(sock, script->hold);
          if (end == HoldEnd::dropped) co_return;
          if (end == HoldEnd::abandoned) {
            LogEntry gone;
            gone.kind = "abandoned";
            gone.method = r.method;
            gone.target = r.target;
            record(std::move(gone));
            co_return;
          }
          break;
        }
        case Action::stall:
          if (upgrade) {
            e.kind = "ws_refused";
            e.body = "stall";
            record(std::move(e));
          }
          co_await hold_open(sock);
          co_return;
        case Action::close:
          co_return;
        case Action::reset:
          hard_reset(sock);
          co_return;
        case Action::bad_handshake: {
          static constexpr std::string_view bad =
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: cGFzIGxhIGJvbm5lIGNsZQ==\r\n\r\n";
          co_await asio::async_write(stream, asio::buffer(bad), asio::redirect_error(asio::use_awaitable, ec));
          co_await hold_open(sock);
          co_return;
        }
        default:
          break;
      }
      // After a delay or a release, a script with a body of its own answers
      // it; without one, the route does.
      if (script->action == Action::delay || script->action == Action::hold) {
        if (script->body.empty())
          script.reset();
        else
          script->action = Action::answer;
      }
    }

    FakeResponse answer;
    if (script && script->action == Action::answer) {
      answer.status = script->status;
      answer.body = script->body;
      answer.content_type = script->content_type;
    } else if (script && script->action == Action::redirect_trap) {
      answer.status = 302;
      answer.content_type.clear();
      answer.headers.emplace_back("Location", trap_url() + r.target);
    } else if (upgrade) {
      auto token = query_value(r.query, "token");
      if (token && token_known(*token)) {
        e.kind = "ws_open";
        record(std::move(e));
        unregister.now();
        co_await serve_ws(std::move(stream), std::move(req));
        co_return;
      }
      answer = json_answer(401, R"({"error":"Jeton invalide"})");
    } else if (const Route* route = match_route(r)) {
      answer = route->handler(*this, r);
    } else {
      answer = json_answer(404, R"({"error":"Introuvable"})");
    }
    if (upgrade) {
      e.kind = "ws_refused";
      e.body = std::to_string(answer.status);
      record(std::move(e));
    }
    auto res = to_beast(answer, req.version(), req.keep_alive() && !upgrade);
    co_await bhttp::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !res.keep_alive()) co_return;
  }
}

namespace {

template <class Stream>
class WsSession : public WsConn, public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  WsSession(std::shared_ptr<FakeCopServer::Impl> server, Stream stream)
      : server_(std::move(server)), ws_(std::move(stream)) {
    ws_.read_message_max(std::uint64_t{128} << 20);
  }

  websocket::stream<Stream>& ws() { return ws_; }
  tcp::socket& sock() { return lowest_socket(ws_); }
  bool ended() const { return ended_; }
  bool frozen() const { return frozen_; }
  void end() { ended_ = true; }

  void send(std::string data, bool text) override { enqueue({text ? Out::text : Out::binary, std::move(data)}); }
  void send_raw(std::string bytes) override { enqueue({Out::raw, std::move(bytes)}); }
  void close() override { enqueue({Out::close, {}}); }
  void reset() override {
    ended_ = true;
    hard_reset(sock());
  }
  void freeze() override {
    frozen_ = true;
    boost::system::error_code ec;
    sock().cancel(ec);
  }

 private:
  struct Out {
    enum Kind { text, binary, raw, close } kind;
    std::string data;
  };

  void enqueue(Out o) {
    if (ended_) return;
    queue_.push_back(std::move(o));
    if (!writing_) {
      writing_ = true;
      asio::co_spawn(server_->io, write_queue(this->shared_from_this()), asio::detached);
    }
  }

  // The writer holds its connection: the server may drop the connection from
  // its lists (closed, reset, down) while a write is still under way.
  static asio::awaitable<void> write_queue(std::shared_ptr<WsSession> self) {
    while (!self->queue_.empty() && !self->frozen_ && !self->ended_) {
      Out o = std::move(self->queue_.front());
      self->queue_.pop_front();
      boost::system::error_code ec;
      if (o.kind == Out::close) {
        co_await self->ws_.async_close(websocket::close_code::normal, asio::redirect_error(asio::use_awaitable, ec));
      } else if (o.kind == Out::raw) {
        co_await asio::async_write(self->sock(), asio::buffer(o.data), asio::redirect_error(asio::use_awaitable, ec));
      } else {
        self->ws_.text(o.kind == Out::text);
        co_await self->ws_.async_write(asio::buffer(o.data), asio::redirect_error(asio::use_awaitable, ec));
        LogEntry e;
        e.kind = "ws_out";
        e.body = o.kind == Out::text ? o.data : "<binaire " + std::to_string(o.data.size()) + " octets>";
        if (e.body.size() > 4096) e.body = e.body.substr(0, 64) + "… (" + std::to_string(o.data.size()) + " octets)";
        self->server_->record(std::move(e));
      }
      if (ec) break;
    }
    self->writing_ = false;
  }

  std::shared_ptr<FakeCopServer::Impl> server_;
  websocket::stream<Stream> ws_;
  std::deque<Out> queue_;
  bool writing_ = false;
  bool frozen_ = false;
  bool ended_ = false;
};

}  // namespace

template <class Stream>
asio::awaitable<void> FakeCopServer::Impl::serve_ws(Stream stream, bhttp::request<bhttp::string_body> req) {
  auto conn = std::make_shared<WsSession<Stream>>(shared_from_this(), std::move(stream));
  boost::system::error_code ec;
  co_await conn->ws().async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  tcp::socket& sock = conn->sock();

  auto conn_it = conns.insert(conns.end(), conn);
  auto closer = closers.insert(closers.end(), [conn] { conn->reset(); });

  conn->send(
      [&] {
        std::string out;
        json::Writer w(out);
        w.begin_object();
        w.key("type");
        w.string("welcome");
        w.key("payload");
        w.begin_object();
        w.key("server_version");
        w.string(server_version());
        w.key("session_id");
        w.string("SES-" + std::to_string(main_port));
        w.key("assigned_callsign");
        w.string("ALPHA");
        w.end_object();
        w.end_object();
        return out;
      }(),
      true);

  beast::flat_buffer buffer;
  std::string end_reason = "fin";
  for (;;) {
    buffer.clear();
    co_await conn->ws().async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (conn->frozen() && sock.is_open()) {
        co_await hold_open(sock);
        end_reason = "gelée";
      } else {
        end_reason = ec == websocket::error::closed ? "fermeture" : ec.message();
      }
      break;
    }
    if (!conn->ws().got_text()) continue;
    std::string text = beast::buffers_to_string(buffer.data());
    ClientFrameInfo info = describe_client_frame(text);
    LogEntry e;
    e.kind = "ws_in";
    e.body = text;
    e.type = info.type;
    e.ops = info.ops;
    record(std::move(e));
    for (const WsRule& rule : take_ws_rules(info.type)) {
      switch (rule.action) {
        case WsAction::send:
          conn->send(rule.text, true);
          break;
        case WsAction::close:
          conn->close();
          break;
        case WsAction::reset:
          conn->reset();
          break;
        case WsAction::freeze:
          conn->freeze();
          break;
      }
    }
    if (conn->ended() || conn->frozen()) continue;
    if (info.type == "sync_since" || info.type == "request_sync") conn->send(sync_state_frame(), true);
  }
  conn->end();
  closers.erase(closer);
  conns.erase(conn_it);
  LogEntry e;
  e.kind = "ws_close";
  e.body = end_reason;
  record(std::move(e));
}

namespace {

// Runs `f` on the server's thread and waits for it.
template <class F>
void on_server(FakeCopServer::Impl& m, F f) {
  std::promise<void> done;
  asio::post(m.io, [&] {
    f();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace

FakeCopServer::FakeCopServer(Options options) : impl_(std::make_shared<Impl>()) {
  Impl& m = *impl_;
  m.options = std::move(options);
  m.accounts.push_back(default_account());
  m.main_port = m.options.port;
  if (m.options.tls) {
    m.tls.emplace(asio::ssl::context::tls_server);
    m.tls->use_certificate_chain_file(m.options.tls->cert_file);
    m.tls->use_private_key_file(m.options.tls->key_file, asio::ssl::context::pem);
    if (m.options.tls->tls12_only) {
      SSL_CTX_set_min_proto_version(m.tls->native_handle(), TLS1_2_VERSION);
      SSL_CTX_set_max_proto_version(m.tls->native_handle(), TLS1_2_VERSION);
    }
  }
  m.start_main_listener();
  auto open = [&](tcp::acceptor& a, int which) {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    a.open(ep.protocol());
    a.bind(ep);
    a.listen();
    asio::co_spawn(m.io, m.accept_loop(a, which), asio::detached);
  };
  open(m.trap_acceptor, 1);
  m.thread = std::thread([impl = impl_] { impl->io.run(); });
  if (m.options.control) control_ = std::make_unique<ControlPort>(*this);
}

FakeCopServer::~FakeCopServer() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->closing = true;
  }
  impl_->held_changed.notify_all();  // a control call waiting for holds returns
  control_.reset();
  // Every socket closed and every hold dropped, the tasks end by themselves
  // and the thread's run returns; a task that lingers is cut short after two
  // seconds.
  on_server(*impl_, [m = impl_.get()] {
    boost::system::error_code ec;
    if (m->main_acceptor) m->main_acceptor->close(ec);
    m->trap_acceptor.close(ec);
    auto copy = m->closers;
    for (auto& c : copy) c();
    m->end_holds("", true);
  });
  auto end = std::chrono::steady_clock::now() + 2s;
  while (!impl_->io.stopped() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

unsigned short FakeCopServer::port() const { return impl_->main_port; }
std::string FakeCopServer::base_url() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}
std::string FakeCopServer::ws_url() const {
  return std::string(impl_->tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) + "/ws";
}
std::string FakeCopServer::trap_url() const { return impl_->trap_url(); }
unsigned short FakeCopServer::control_port() const { return control_ ? control_->port() : 0; }

void FakeCopServer::add_account(Account account) {
  std::lock_guard lock(impl_->mu);
  for (auto& a : impl_->accounts)
    if (a.username == account.username) {
      a = std::move(account);
      return;
    }
  impl_->accounts.push_back(std::move(account));
}
void FakeCopServer::script(Script s) {
  std::lock_guard lock(impl_->mu);
  impl_->scripts.push_back({std::move(s), 0});
}
void FakeCopServer::ws_rule(WsRule r) {
  std::lock_guard lock(impl_->mu);
  impl_->ws_rules.push_back({std::move(r), 0});
}
void FakeCopServer::clear_scripts() {
  std::lock_guard lock(impl_->mu);
  impl_->scripts.clear();
  impl_->ws_rules.clear();
}
void FakeCopServer::set_sync_state(std::string frame_text) {
  std::lock_guard lock(impl_->mu);
  impl_->sync_state_text = std::move(frame_text);
}
void FakeCopServer::set_store(std::string key, std::string value) {
  std::lock_guard lock(impl_->mu);
  impl_->store[std::move(key)] = std::move(value);
}
void FakeCopServer::set_server_version(std::string version) {
  std::lock_guard lock(impl_->mu);
  impl_->options.server_version = std::move(version);
}

void FakeCopServer::push(std::string text) {
  on_server(*impl_, [&] {
    for (auto& c : impl_->conns) c->send(text, true);
  });
}
void FakeCopServer::push_binary(std::string bytes) {
  on_server(*impl_, [&] {
    for (auto& c : impl_->conns) c->send(bytes, false);
  });
}
void FakeCopServer::push_raw(std::string bytes) {
  on_server(*impl_, [&] {
    for (auto& c : impl_->conns) c->send_raw(bytes);
  });
}
void FakeCopServer::close_websockets() {
  on_server(*impl_, [&] {
    for (auto& c : impl_->conns) c->close();
  });
}
void FakeCopServer::reset_websockets() {
  on_server(*impl_, [&] {
    auto copy = impl_->conns;
    for (auto& c : copy) c->reset();
  });
}
void FakeCopServer::freeze_websockets() {
  on_server(*impl_, [&] {
    for (auto& c : impl_->conns) c->freeze();
  });
}
size_t FakeCopServer::open_websockets() const {
  size_t n = 0;
  on_server(*impl_, [&] { n = impl_->conns.size(); });
  return n;
}

size_t FakeCopServer::held(const std::string& name) const {
  std::lock_guard lock(impl_->mu);
  return impl_->count_held(name);
}
bool FakeCopServer::wait_held(const std::string& name, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  impl_->held_changed.wait_for(lock, timeout, [&] { return impl_->closing || impl_->count_held(name) >= count; });
  return impl_->count_held(name) >= count;
}
void FakeCopServer::release(const std::string& name) { impl_->end_holds(name, false); }

void FakeCopServer::down() {
  on_server(*impl_, [&] {
    boost::system::error_code ec;
    if (impl_->main_acceptor) impl_->main_acceptor->close(ec);
    auto copy = impl_->closers;
    for (auto& c : copy) c();
    impl_->end_holds("", true);
  });
}
void FakeCopServer::up() {
  on_server(*impl_, [&] { impl_->start_main_listener(); });
}

std::vector<LogEntry> FakeCopServer::log() const {
  std::lock_guard lock(impl_->mu);
  return impl_->entries;
}
void FakeCopServer::clear_log() {
  std::lock_guard lock(impl_->mu);
  impl_->entries.clear();
}

std::string FakeCopServer::log_json(uint64_t after_seq) const {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const LogEntry& e : log()) {
    if (e.seq <= after_seq) continue;
    w.begin_object();
    w.key("seq");
    w.integer(e.seq);
    w.key("at_ms");
    w.integer(e.at_ms);
    w.key("kind");
    w.string(e.kind);
    w.key("method");
    w.string(e.method);
    w.key("target");
    w.string(e.target);
    w.key("headers");
    w.begin_object();
    for (const auto& [n, v] : e.headers) {
      w.key(n);
      w.string(v);
    }
    w.end_object();
    w.key("body");
    w.string(e.body);
    w.key("type");
    w.string(e.type);
    w.key("ops");
    w.integer(static_cast<uint64_t>(e.ops));
    w.end_object();
  }
  w.end_array();
  return out;
}

bool FakeCopServer::wait_for(const std::function<bool(const std::vector<LogEntry>&)>& pred,
                             std::chrono::milliseconds timeout) const {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred(log())) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::vector<LogEntry> frames_in(const std::vector<LogEntry>& log) {
  std::vector<LogEntry> out;
  for (const auto& e : log)
    if (e.kind == "ws_in") out.push_back(e);
  return out;
}

}  // namespace brelmor::fake_cop
