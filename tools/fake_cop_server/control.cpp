#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "brelmor/core/json/writer.h"
#include "fake_cop_server.h"
#include "route_table.h"

namespace brelmor::fake_cop {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::map<std::string, std::string> query_map(std::string_view q) {
  std::map<std::string, std::string> out;
  while (!q.empty()) {
    auto amp = q.find('&');
    auto pair = q.substr(0, amp);
    auto eq = pair.find('=');
    out[decode(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return out;
}

unsigned number(const std::map<std::string, std::string>& q, const std::string& k, unsigned fallback) {
  auto it = q.find(k);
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
  return Action::answer;
}

WsAction ws_action_named(const std::string& n) {
  if (n == "close") return WsAction::close;
  if (n == "reset") return WsAction::reset;
  if (n == "freeze") return WsAction::freeze;
  return WsAction::send;
}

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
    if (q["binary"] == "1")
      s.push_binary(body);
    else if (q["raw"] == "1")
      s.push_raw(body);
    else
      s.push(body);
  } else if (path == "/push-huge") {
    s.push(std::string(number(q, "bytes", 1 << 20), 'x'));
  } else if (path == "/close-ws") {
    s.close_websockets();
  } else if (path == "/reset-ws") {
    s.reset_websockets();
  } else if (path == "/freeze-ws") {
    s.freeze_websockets();
  } else if (path == "/down") {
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
  parser.body_limit(std::uint64_t{256} << 20);
  bhttp::read(sock, buffer, parser, ec);
  if (ec) return;
  auto req = parser.release();
  FakeResponse a;
  try {
    a = handle(server, port, std::string(req.method_string()), req.target(), req.body());
  } catch (const std::exception& e) {
    a = json_answer(400, "{}");
  }
  bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(a.status), 11};
  res.set(bhttp::field::content_type, a.content_type);
  res.body() = a.body;
  res.keep_alive(false);
  res.prepare_payload();
  bhttp::write(sock, res, ec);
  sock.shutdown(tcp::socket::shutdown_both, ec);
}

}  // namespace

struct ControlPort::Impl {
  FakeCopServer& server;
  asio::io_context io;
  tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
  std::thread thread;

  // One thread per connection, joined once it has answered (or at the end).
  struct Worker {
    tcp::socket sock;
    std::thread thread;
    std::atomic<bool> finished = false;
    explicit Worker(tcp::socket s) : sock(std::move(s)) {}
  };
  std::mutex mu;
  std::list<Worker> workers;  // under mu

  explicit Impl(FakeCopServer& s) : server(s) {}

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
      join_finished();
      if (ec) {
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
  impl_->thread = std::thread([m = impl_.get()] { m->run(); });
}

ControlPort::~ControlPort() { impl_->end(); }

unsigned short ControlPort::port() const { return impl_->acceptor.local_endpoint().port(); }

}  // namespace brelmor::fake_cop
