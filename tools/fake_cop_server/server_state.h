// The state of one test COP server, shared by the files that serve it:
// server.cpp (listeners, accounts, scripts, holds, the log), http.cpp (one
// HTTP connection), websocket.cpp (one WebSocket session) and control.cpp
// (the calls tests make, in process or over the control port). Everything but what is marked "under mu" or
// thread-safe is touched on the server's thread only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "brelmor/client/runtime/wake_signal.h"
#include "fake_cop_server.h"
#include "route_table.h"

namespace brelmor::fake_cop {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

using HttpRequest = bhttp::request<bhttp::string_body>;
// The two streams a connection is served on: plain, or TLS when the server
// has a certificate.
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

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

struct FakeCopServer::Impl : ServerContext, std::enable_shared_from_this<Impl> {
  Options options;
  asio::io_context io;
  std::optional<asio::ssl::context> tls;
  std::optional<tcp::acceptor> main_acceptor;
  // While the server is down, its port stays bound and unlistened: a
  // connection is refused, and the system hands the port to no other socket
  // asking for a free one before the server comes back up on it.
  std::optional<tcp::socket> down_holder;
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
  // Between down() and up(): a connection accepted just before down() whose
  // serving starts only after it is reset as it starts, as down() resets
  // the others.
  bool down = false;

  // ServerContext
  bool authorised(const FakeRequest& r) override;
  void with_store(const std::function<void(std::map<std::string, std::string>&)>& f) override;
  std::optional<std::pair<std::string, std::string>> login(std::string_view user, std::string_view pass) override;
  std::optional<std::string> account_user(const FakeRequest& r) override;
  bool set_account_user(const FakeRequest& r, std::string user_json) override;

  bool token_known(const std::string& token);
  // Appends to the log, numbered and stamped.
  void record(LogEntry e);
  // The script that applies to this request, counted as seen.
  std::optional<Script> take_script(const std::string& method, const std::string& path);
  size_t count_held(const std::string& name) const;  // under mu
  // Ends the holds of that name (all when empty) as released or dropped.
  void end_holds(const std::string& name, bool drop);
  std::vector<WsRule> take_ws_rules(const std::string& type);
  std::string sync_state_frame();
  std::string server_version();
  std::string trap_url() const;

  // Runs `f` on the server's thread and waits for it.
  void on_server(const std::function<void()>& f);
  void start_main_listener();
  asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, int which);
  // Closes every connection, drops every hold.
  void drop_connections();

  // http.cpp
  template <class Stream>
  asio::awaitable<void> serve_http(Stream stream, bool trap);
  asio::awaitable<HoldEnd> hold_request(tcp::socket& sock, std::string name);
  template <class Stream>
  asio::awaitable<bool> play_script(Stream& stream, const Script& script, const FakeRequest& r, bool upgrade);
  std::optional<FakeResponse> scripted_answer(const Script& script, const FakeRequest& r) const;

  // websocket.cpp
  template <class Stream>
  asio::awaitable<void> serve_ws(Stream stream, HttpRequest req);
  std::string welcome_frame();
  // Does what the rules for a client frame of this type say.
  void apply_ws_rules(WsConn& conn, const std::string& type);
};

template <class Stream>
tcp::socket& lowest_socket(Stream& s) {
  return beast::get_lowest_layer(s).socket();
}

// Closes at once with a reset: the peer sees ECONNRESET.
void hard_reset(tcp::socket& s);

// Holds a connection open until it is closed from elsewhere or ten minutes pass.
asio::awaitable<void> hold_open(tcp::socket& s);

}  // namespace brelmor::fake_cop
