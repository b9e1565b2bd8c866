// How tests drive the test COP server: the calls of FakeCopServer that
// script it, act on its connections and read its log, and the same calls
// over the control port for tests that run the server as a process.
#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "brelmor/client/http/path.h"
#include "brelmor/core/json/writer.h"
#include "server_state.h"

namespace brelmor::fake_cop {

using namespace std::chrono_literals;

// The calls tests make, in process.

void FakeCopServer::add_account(Account account) {
  std::lock_guard lock(impl_->mu);
  // An account with a known username is replaced whole, so adding the same name again leaves one
  // entry holding the newer data.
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
  // Connections are reached through on_server, not under mu as the settings above are. The lambdas
  // capture by reference, so on_server has to finish them before it returns. With no WebSocket
  // open the text goes nowhere and is not kept for later.
  impl_->on_server([&] {
    for (auto& c : impl_->conns) c->send(text, true);
  });
}
void FakeCopServer::push_binary(std::string bytes) {
  impl_->on_server([&] {
    for (auto& c : impl_->conns) c->send(bytes, false);
  });
}
void FakeCopServer::push_raw(std::string bytes) {
  impl_->on_server([&] {
    for (auto& c : impl_->conns) c->send_raw(bytes);
  });
}
void FakeCopServer::close_websockets() {
  impl_->on_server([&] {
    for (auto& c : impl_->conns) c->close();
  });
}
void FakeCopServer::reset_websockets() {
  impl_->on_server([&] {
    // The loop runs over a copy, so it does not depend on conns staying the same while connections
    // are being reset.
    auto copy = impl_->conns;
    for (auto& c : copy) c->reset();
  });
}
void FakeCopServer::freeze_websockets() {
  impl_->on_server([&] {
    for (auto& c : impl_->conns) c->freeze();
  });
}
size_t FakeCopServer::open_websockets() const {
  size_t n = 0;
  impl_->on_server([&] { n = impl_->conns.size(); });
  return n;
}

size_t FakeCopServer::held(const std::string& name) const {
  std::lock_guard lock(impl_->mu);
  return impl_->count_held(name);
}
bool FakeCopServer::wait_held(const std::string& name, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  // The wait also ends when the server is closing, so a waiting test does not sit out its whole
  // timeout.
  impl_->held_changed.wait_for(lock, timeout, [&] { return impl_->closing || impl_->count_held(name) >= count; });
  // The count is taken again because the wait may have ended by timeout or closing. A count of 0
  // is true at once.
  return impl_->count_held(name) >= count;
}
void FakeCopServer::release(const std::string& name) { impl_->end_holds(name, false); }

// Makes the server unreachable while keeping its port. The holder is bound but never listens, so
// new connections are refused and the port stays reserved for up().
void FakeCopServer::down() {
  impl_->on_server([&] {
    impl_->down = true;
    boost::system::error_code ec;
    if (impl_->main_acceptor) impl_->main_acceptor->close(ec);
    // A second call keeps the holder that is already there.
    if (!impl_->down_holder) {
      impl_->down_holder.emplace(impl_->io);
      impl_->down_holder->open(tcp::v4(), ec);
      // Connections accepted earlier may still use the port at this point, hence this option
      // before the bind.
      impl_->down_holder->set_option(asio::socket_base::reuse_address(true), ec);
      impl_->down_holder->bind({asio::ip::make_address("127.0.0.1"), impl_->main_port}, ec);
    }
    // Existing connections are dropped last, so a client that reconnects at once already finds the
    // listener closed.
    impl_->drop_connections();
  });
}
void FakeCopServer::up() {
  impl_->on_server([&] {
    impl_->down = false;
    // The holder has to let go of the port before the listener takes it again.
    impl_->down_holder.reset();
    impl_->start_main_listener();
  });
}

std::vector<LogEntry> FakeCopServer::log() const {
  std::lock_guard lock(impl_->mu);
  // Returns a copy made under the lock, so callers can go through it while the server keeps adding
  // entries.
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
    // The caller passes the last number it has seen: with after_seq 5 the output starts at entry
    // 6.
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
  // Polls a fresh copy of the log every 20 ms. The condition is tested before the deadline, so it
  // runs at least once even with a zero timeout, and it runs without the lock held.
  for (;;) {
    if (pred(log())) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
}


// The same calls over the control port.

namespace {

// Splits a query string into decoded pairs. "a=1&b" gives "1" for a and an empty value for b, and
// a repeated key keeps its last value.
std::map<std::string, std::string> query_map(std::string_view q) {
  std::map<std::string, std::string> out;
  while (!q.empty()) {
    auto amp = q.find('&');
    auto pair = q.substr(0, amp);
    auto eq = pair.find('=');
    // Splitting comes before decoding, so an encoded "&" or "=" inside a value does not break the
    // pair.
    out[client::http::percent_decode(pair.substr(0, eq))] =
        eq == std::string_view::npos ? "" : client::http::percent_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return out;
}

unsigned number(const std::map<std::string, std::string>& q, const std::string& k, unsigned fallback) {
  auto it = q.find(k);
  // Text that is not a number makes stoul throw, which serve turns into a 400 answer.
  return it == q.end() || it->second.empty() ? fallback : static_cast<unsigned>(std::stoul(it->second));
}

Action action_named(const std::string& n) {
  if (n == "delay") return Action::delay;
  if (n == "hold") return Action::hold;
  if (n == "stall") return Action::stall;
  if (n == "close") return Action::close;
  if (n == "reset") return Action::reset;
  if (n == "redirect") return Action::redirect_trap;
  if (n == "bad_handshake") return Action::bad_handshake;
  // An unknown or missing name also ends here, so a misspelt action is not reported but acts as a
  // plain answer.
  return Action::answer;
}

WsAction ws_action_named(const std::string& n) {
  if (n == "close") return WsAction::close;
  if (n == "reset") return WsAction::reset;
  if (n == "freeze") return WsAction::freeze;
  // As above, any other name means send.
  return WsAction::send;
}

// Turns one control request into a call on the server. The reading routes come first, then
// everything that is not a POST gets 405, so an unknown path gives 404 only for a POST.
FakeResponse handle(FakeCopServer& s, unsigned short control_port, const std::string& method, std::string_view target,
                    const std::string& body) {
  auto qm = target.find('?');
  std::string path(target.substr(0, qm));
  auto q = query_map(qm == std::string_view::npos ? "" : target.substr(qm + 1));
  const bool post = method == "POST";
  if (path == "/address") {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("url");
    w.string(s.base_url());
    w.key("ws_url");
    w.string(s.ws_url());
    w.key("trap");
    w.string(s.trap_url());
    w.key("control");
    w.string("http://127.0.0.1:" + std::to_string(control_port));
    w.end_object();
    return json_answer(200, out);
  }
  if (path == "/log") return json_answer(200, s.log_json(number(q, "after", 0)));
  if (path == "/open-websockets") return json_answer(200, "{\"count\":" + std::to_string(s.open_websockets()) + "}");
  if (path == "/held" && !post) {
    // With a count, waits until that many are held (at most wait_ms).
    const std::string name = q["hold"];
    // The answer below gives the current count whether or not the wait succeeded, so the caller
    // has to compare it. Without wait_ms the wait is zero.
    if (q.count("count"))
      s.wait_held(name, number(q, "count", 0), std::chrono::milliseconds(number(q, "wait_ms", 0)));
    return json_answer(200, "{\"count\":" + std::to_string(s.held(name)) + "}");
  }
  if (!post) return json_answer(405, "{}");
  if (path == "/log/clear") {
    s.clear_log();
  } else if (path == "/script") {
    Script sc;
    sc.path = q["path"];
    sc.method = q["method"];
    sc.nth = number(q, "nth", 1);
    sc.action = action_named(q["action"]);
    sc.status = number(q, "status", 200);
    sc.delay_ms = number(q, "delay_ms", 0);
    // An empty hold name leaves the script's default untouched, whereas content_type is taken
    // whenever the key is present, even if empty.
    if (!q["hold"].empty()) sc.hold = q["hold"];
    if (q.count("content_type")) sc.content_type = q["content_type"];
    sc.body = body;
    s.script(std::move(sc));
  } else if (path == "/ws-rule") {
    s.ws_rule({q["on"], number(q, "nth", 1), ws_action_named(q["action"]), body});
  } else if (path == "/release") {
    s.release(q["hold"]);
  } else if (path == "/scripts/clear") {
    s.clear_scripts();
  } else if (path == "/push") {
    // "binary" wins when both flags are set; with neither, the body is sent as text.
    if (q["binary"] == "1")
      s.push_binary(body);
    else if (q["raw"] == "1")
      s.push_raw(body);
    else
      s.push(body);
  } else if (path == "/push-huge") {
    // Without a size this sends 1,048,576 letters in a single push, which spares the test from
    // uploading them.
    s.push(std::string(number(q, "bytes", 1 << 20), 'x'));
  } else if (path == "/close-ws") {
    s.close_websockets();
  } else if (path == "/reset-ws") {
    s.reset_websockets();
  } else if (path == "/freeze-ws") {
    s.freeze_websockets();
  } else if (path == "/down") {
    // The control port has its own listener, so it can still be reached afterwards to ask for
    // "/up".
    s.down();
  } else if (path == "/up") {
    s.up();
  } else if (path == "/sync-state") {
    s.set_sync_state(body);
  } else if (path == "/store") {
    s.set_store(q["key"], body);
  } else if (path == "/server-version") {
    s.set_server_version(body);
  } else if (path == "/account") {
    s.add_account({q["username"], q["password"], q["token"], body});
  } else {
    return json_answer(404, "{}");
  }
  return json_answer(200, "{}");
}

// Serves one connection: reads one request, answers it, closes.
void serve(FakeCopServer& server, unsigned short port, tcp::socket& sock) {
  boost::system::error_code ec;
  beast::flat_buffer buffer;
  bhttp::request_parser<bhttp::string_body> parser;
  // The limit is 256 MiB, far above Beast's default for requests, so that large bodies can be
  // scripted or pushed.
  parser.body_limit(std::uint64_t{256} << 20);
  bhttp::read(sock, buffer, parser, ec);
  // Nothing is answered when no full request arrives, which is also what happens when end() shuts
  // the socket down during the read.
  if (ec) return;
  auto req = parser.release();
  FakeResponse a;
  // An exception leaving the thread's function would end the whole process, so it becomes a 400
  // answer here.
  try {
    a = handle(server, port, std::string(req.method_string()), req.target(), req.body());
  } catch (const std::exception& e) {
    a = json_answer(400, "{}");
  }
  bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(a.status), 11};
  res.set(bhttp::field::content_type, a.content_type);
  res.body() = a.body;
  res.keep_alive(false);
  // Sets the content length from the body, so it has to come after the body is filled in.
  res.prepare_payload();
  bhttp::write(sock, res, ec);
  sock.shutdown(tcp::socket::shutdown_both, ec);
}

}  // namespace

struct ControlPort::Impl {
  // Only a reference is kept, so the server must outlive the control port.
  FakeCopServer& server;
  // Nothing runs this context, because accepting, reading and writing are all blocking calls. It
  // is declared before the acceptor and the workers, so it is destroyed after their sockets.
  asio::io_context io;
  // Port 0 lets the system choose a free port, which port() then reports.
  tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
  std::thread thread;

  // One thread per connection, joined once it has answered (or at the end).
  struct Worker {
    tcp::socket sock;
    std::thread thread;
    // Set by the connection's thread as its last step and read by the accepting thread, hence
    // atomic.
    std::atomic<bool> finished = false;
    explicit Worker(tcp::socket s) : sock(std::move(s)) {}
  };
  std::mutex mu;
  // Each thread holds a reference to its own entry, and a list keeps entries in place while others
  // are added or erased.
  std::list<Worker> workers;  // under mu

  explicit Impl(FakeCopServer& s) : server(s) {}

  // Joins only threads that have already finished, so a request still waiting in "/held" does not
  // stop new connections from being accepted.
  void join_finished() {
    std::lock_guard lock(mu);
    for (auto it = workers.begin(); it != workers.end();) {
      if (it->finished) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  }

  void run() {
    const unsigned short port = acceptor.local_endpoint().port();
    for (;;) {
      boost::system::error_code ec;
      tcp::socket sock(io);
      acceptor.accept(sock, ec);
      // This has to stay ahead of the lock taken below, as mu cannot be locked twice by one
      // thread.
      join_finished();
      if (ec) {
        // A closed acceptor means the end; after any other error the loop tries again.
        if (!acceptor.is_open()) return;
        continue;
      }
      std::lock_guard lock(mu);
      Worker& w = workers.emplace_back(std::move(sock));
      w.thread = std::thread([this, port, &w] {
        serve(server, port, w.sock);
        w.finished = true;
      });
    }
  }

  // Every connection still open is shut down, so that its thread returns.
  void end() {
    boost::system::error_code ec;
    ::shutdown(acceptor.native_handle(), SHUT_RDWR);
    acceptor.close(ec);
    // The accepting thread is joined before mu is taken, since it may need mu itself. Afterwards
    // no new worker can appear while the list is emptied.
    if (thread.joinable()) thread.join();
    std::lock_guard lock(mu);
    for (auto& w : workers) {
      ::shutdown(w.sock.native_handle(), SHUT_RDWR);
      w.thread.join();
    }
    workers.clear();
  }
};

ControlPort::ControlPort(FakeCopServer& server) : impl_(std::make_unique<Impl>(server)) {
  // The thread starts once Impl is complete and uses its heap address, which does not depend on
  // where the ControlPort object is.
  impl_->thread = std::thread([m = impl_.get()] { m->run(); });
}

// The threads have to be joined before Impl is destroyed, because destroying a std::thread that is
// still joinable ends the program.
ControlPort::~ControlPort() { impl_->end(); }

unsigned short ControlPort::port() const { return impl_->acceptor.local_endpoint().port(); }

}  // namespace brelmor::fake_cop
