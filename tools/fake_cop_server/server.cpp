// The test COP server's life and state: its listeners, the accounts, the
// scripts and holds as requests take them, and the log. Serving a
// connection is in http.cpp and websocket.cpp; the calls tests make in
// control.cpp.
#include <openssl/ssl.h>

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

#include "brelmor/core/datetime.h"
#include "brelmor/core/json/writer.h"
#include "server_state.h"

namespace brelmor::fake_cop {

using namespace std::chrono_literals;

// The token holds characters with a meaning of their own in URLs, such as "+", "&", "%" and a
// space, so a client that puts it in a query without escaping sends something that no longer
// matches. The last field is a whole JSON object, which the login route inserts as it is.
Account default_account() {
  return {"operateur", "mot de passe", "jt+&=% 1/x?y",
          R"({"id":"USR-1","username":"operateur","display_name":"Opérateur Un","role":"unit",)"
          R"("callsign":"ALPHA","created_at":"2026-01-01T00:00:00Z","last_active":"2026-01-01T00:00:00Z"})"};
}

// A request without a bearer is refused before the lock is taken; otherwise the token must equal
// an account's exactly.
bool FakeCopServer::Impl::authorised(const FakeRequest& r) {
  auto b = r.bearer();
  if (!b) return false;
  std::lock_guard lock(mu);
  for (const auto& a : accounts)
    if (a.token == *b) return true;
  return false;
}

// The callback runs with `mu` held, and that mutex is not recursive: calling authorised, login,
// record or with_store from inside it would deadlock. References into the map must not be kept
// after it returns.
void FakeCopServer::Impl::with_store(const std::function<void(std::map<std::string, std::string>&)>& f) {
  std::lock_guard lock(mu);
  f(store);
}

// The profile comes first in the pair and the token second. Both are copies, so the caller needs
// no lock to use them.
std::optional<std::pair<std::string, std::string>> FakeCopServer::Impl::login(std::string_view user,
                                                                                std::string_view pass) {
  std::lock_guard lock(mu);
  for (const auto& a : accounts)
    if (a.username == user && a.password == pass) return std::make_pair(a.user_json, a.token);
  return std::nullopt;
}

// Gives a copy of the profile, which the caller can rework without the lock and hand back through
// set_account_user with the same request.
std::optional<std::string> FakeCopServer::Impl::account_user(const FakeRequest& r) {
  auto b = r.bearer();
  std::lock_guard lock(mu);
  for (const auto& a : accounts)
    if (b && a.token == *b) return a.user_json;
  return std::nullopt;
}

bool FakeCopServer::Impl::set_account_user(const FakeRequest& r, std::string user_json) {
  auto b = r.bearer();
  std::lock_guard lock(mu);
  for (auto& a : accounts)
    if (b && a.token == *b) {
      // From here on login and account_user answer the new text. It is stored without being
      // parsed, so the caller must pass a complete JSON object.
      a.user_json = std::move(user_json);
      return true;
    }
  return false;
}

bool FakeCopServer::Impl::token_known(const std::string& token) {
  std::lock_guard lock(mu);
  for (const auto& a : accounts)
    if (a.token == token) return true;
  return false;
}

void FakeCopServer::Impl::record(LogEntry e) {
  std::lock_guard lock(mu);
  // Number, time and place in the log are settled under one lock, so the entries stand in order of
  // their numbers, from 1 up. Whatever the caller put in these two fields is overwritten.
  e.seq = next_seq++;
  e.at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  entries.push_back(std::move(e));
}

std::optional<Script> FakeCopServer::Impl::take_script(const std::string& method, const std::string& path) {
  std::lock_guard lock(mu);
  for (auto& st : scripts) {
    // An empty method in the script matches any method, while the path must be equal.
    if (st.s.path != path || (!st.s.method.empty() && st.s.method != method)) continue;
    ++st.seen;
    // An nth of 0 applies each time, otherwise only on that match. The first script that applies
    // ends the search, so later ones do not count this request. With nth 2 listed before nth 0 on
    // one path, request 1 gets the second script, request 2 the first and request 3 the second
    // again.
    if (st.s.nth == 0 || st.s.nth == st.seen) return st.s;
  }
  return std::nullopt;
}

// Takes no lock itself, so it can be called by code that already holds `mu`. An empty name counts
// all holds.
size_t FakeCopServer::Impl::count_held(const std::string& name) const {
  size_t n = 0;
  for (const auto& h : held)
    if (name.empty() || h->name == name) ++n;
  return n;
}

void FakeCopServer::Impl::end_holds(const std::string& name, bool drop) {
  {
    std::lock_guard lock(mu);
    for (auto it = held.begin(); it != held.end();) {
      if (!name.empty() && (*it)->name != name) {
        ++it;
        continue;
      }
      // The flag is set before the wake fires, so the task that wakes can tell a release from a
      // drop. The hold leaves the list last, since the list's pointer may be what keeps it alive.
      if (drop)
        (*it)->dropped = true;
      else
        (*it)->released = true;
      (*it)->wake.fire();
      it = held.erase(it);
    }
  }
  // Told after the lock is released, so a waiter does not wake only to block on `mu`.
  held_changed.notify_all();
}

std::vector<WsRule> FakeCopServer::Impl::take_ws_rules(const std::string& type) {
  std::lock_guard lock(mu);
  std::vector<WsRule> out;
  for (auto& st : ws_rules) {
    if (st.r.on_type != type) continue;
    ++st.seen;
    // Unlike take_script, this goes through the whole list: each rule for the type is counted, and
    // all that apply are returned in list order.
    if (st.r.nth == 0 || st.r.nth == st.seen) out.push_back(st.r);
  }
  return out;
}

std::string FakeCopServer::Impl::sync_state_frame() {
  {
    std::lock_guard lock(mu);
    // A text set beforehand is sent as it is; otherwise the frame built below has four empty lists
    // and the current time. The lock covers only this check, as the rest touches no shared state.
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

std::string FakeCopServer::Impl::server_version() {
  std::lock_guard lock(mu);
  return options.server_version;
}

std::string FakeCopServer::Impl::trap_url() const {
  // The system chose this port when the listener was bound, so it is asked of the acceptor, which
  // must still be open.
  return "http://127.0.0.1:" + std::to_string(trap_acceptor.local_endpoint().port());
}

// Must not be called on the server's thread, which would then wait for a task only it can run. The
// io context must be running too, or the wait does not end. Capturing by reference is fine because
// the caller stays here until `f` is done.
void FakeCopServer::Impl::on_server(const std::function<void()>& f) {
  std::promise<void> done;
  asio::post(io, [&] {
    f();
    done.set_value();
  });
  done.get_future().wait();
}

void FakeCopServer::Impl::drop_connections() {
  // Walks a copy, so a connection that takes its closer off the list while being reset does not
  // upset the loop.
  auto copy = closers;
  for (auto& c : copy) c();
  end_holds("", true);
}

void FakeCopServer::Impl::start_main_listener() {
  main_acceptor.emplace(io);
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), main_port);
  main_acceptor->open(ep.protocol());
  // Has to come between open and bind to have an effect. It lets the same port be bound again
  // while old connections on it are still winding down.
  main_acceptor->set_option(asio::socket_base::reuse_address(true));
  main_acceptor->bind(ep);
  main_acceptor->listen();
  // When port 0 was asked for, the system picks one, and the real number is kept here. A later
  // start then binds that same port, and URLs already given out stay right.
  main_port = main_acceptor->local_endpoint().port();
  asio::co_spawn(io, accept_loop(*main_acceptor, 0), asio::detached);
}

asio::awaitable<void> FakeCopServer::Impl::accept_loop(tcp::acceptor& acceptor, int which) {
  // Holds the state alive for as long as this loop runs.
  auto self = shared_from_this();
  for (;;) {
    boost::system::error_code ec;
    tcp::socket s = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // Only a closed acceptor ends the loop; after another error, such as a client that gave up
      // early, it goes on accepting.
      if (!acceptor.is_open()) co_return;
      continue;
    }
    // 1 marks the trap listener, which is served plain even when the main one uses TLS.
    if (which == 1) {
      asio::co_spawn(io, serve_http(PlainStream(std::move(s)), true), asio::detached);
    } else if (tls) {
      // The handshake runs in a task of its own, so a slow client does not hold up the next
      // accept.
      asio::co_spawn(
          io,
          [self, s = std::move(s)]() mutable -> asio::awaitable<void> {
            TlsStream stream(PlainStream(std::move(s)), *self->tls);
            boost::system::error_code ec;
            // The handshake has 30 seconds. The limit is lifted before serving, or a connection
            // kept open on purpose would be cut by it.
            beast::get_lowest_layer(stream).expires_after(30s);
            co_await stream.async_handshake(asio::ssl::stream_base::server,
                                            asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            beast::get_lowest_layer(stream).expires_never();
            co_await self->serve_http(std::move(stream), false);
          },
          asio::detached);
    } else {
      asio::co_spawn(io, serve_http(PlainStream(std::move(s)), false), asio::detached);
    }
  }
}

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
      // With lowest and highest set to the same version, no other can be agreed on.
      SSL_CTX_set_min_proto_version(m.tls->native_handle(), TLS1_2_VERSION);
      SSL_CTX_set_max_proto_version(m.tls->native_handle(), TLS1_2_VERSION);
    }
  }
  // Both listeners are set up before the thread starts. Their accept loops are already queued, so
  // run() has work and does not return at once, and the main port is known by the time the
  // constructor ends.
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
    // Set under `mu` and before the notify, so a waiter that checks its condition under the lock
    // cannot miss it.
    impl_->closing = true;
  }
  impl_->held_changed.notify_all();  // a control call waiting for holds returns
  // The control port goes first, while the server's thread still runs, so no test call arrives
  // during the closing below.
  control_.reset();
  // Every socket closed and every hold dropped, the tasks end by themselves
  // and the thread's run returns; a task that lingers is cut short after two
  // seconds.
  impl_->on_server([m = impl_.get()] {
    boost::system::error_code ec;
    if (m->main_acceptor) m->main_acceptor->close(ec);
    m->down_holder.reset();
    m->trap_acceptor.close(ec);
    m->drop_connections();
  });
  auto end = std::chrono::steady_clock::now() + 2s;
  while (!impl_->io.stopped() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  // Does nothing if run() has already returned. The join must follow, as destroying a thread that
  // is still joinable ends the program.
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
// 0 means the server was built without a control port.
unsigned short FakeCopServer::control_port() const { return control_ ? control_->port() : 0; }

// Keeps the log's order and each entry's number, so what came between two frames can still be
// found in the full log.
std::vector<LogEntry> frames_in(const std::vector<LogEntry>& log) {
  std::vector<LogEntry> out;
  for (const auto& e : log)
    if (e.kind == "ws_in") out.push_back(e);
  return out;
}

}  // namespace brelmor::fake_cop
