// The WebSocket side of the test COP server: one session per upgraded
// connection, greeted with `welcome`, its client frames logged and answered
// as the WsRules and the sync requests say, its outgoing frames queued.
#include <deque>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "brelmor/client/sync/client_message_json.h"
#include "brelmor/core/json/writer.h"
#include "server_state.h"

namespace brelmor::fake_cop {

namespace websocket = beast::websocket;

namespace {

// Both fields keep their defaults for a frame that can't be read: an empty type and zero ops.
struct ClientFrameInfo {
  std::string type;
  size_t ops = 0;
};

// Only an OfflineBatch has its operations counted, so a batch of three gives ops = 3 and any other
// message gives 0.
ClientFrameInfo describe_client_frame(std::string_view text) {
  auto m = client::sync::read_client_message_text(text);
  if (!m) return {};
  ClientFrameInfo info{std::string(m->tag())};
  if (auto* b = std::get_if<client::sync::ClientMessage::OfflineBatch>(&m->kind)) info.ops = b->ops.size();
  return info;
}

// Must be owned by a shared_ptr, because enqueue calls shared_from_this to keep the session alive
// while its writer runs.
template <class Stream>
class WsSession : public WsConn, public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  WsSession(std::shared_ptr<FakeCopServer::Impl> server, Stream stream)
      : server_(std::move(server)), ws_(std::move(stream)) {
    // 128 << 20 is 134,217,728 bytes (128 MiB); a larger message fails the read and so ends the
    // session.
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
  // Takes effect at once, ahead of the queue: with ended_ set, new frames are dropped and the
  // writer stops before its next one.
  void reset() override {
    ended_ = true;
    hard_reset(sock());
  }
  // Cancelling makes a pending read fail while the socket stays open; serve_ws tells this from a
  // real end by frozen(). Frames queued from now on stay unsent.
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

  // A websocket stream allows one write at a time, so writing_ is set before the spawn and a frame
  // that arrives meanwhile only joins the queue.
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
      // Moved out before any co_await: the queue may grow during the write, and asio::buffer only
      // points at the bytes, which o keeps alive.
      Out o = std::move(self->queue_.front());
      self->queue_.pop_front();
      boost::system::error_code ec;
      // A close waits its turn in the queue, so frames sent before it go out first.
      if (o.kind == Out::close) {
        co_await self->ws_.async_close(websocket::close_code::normal, asio::redirect_error(asio::use_awaitable, ec));
      } else if (o.kind == Out::raw) {
        // Goes straight to the TCP socket, without websocket framing or, on a TLS stream,
        // encryption.
        co_await asio::async_write(self->sock(), asio::buffer(o.data), asio::redirect_error(asio::use_awaitable, ec));
        // Once written on loopback, the bytes wait in the client's socket.
        LogEntry e;
        e.kind = "ws_out";
        e.body = "<brut " + std::to_string(o.data.size()) + " octets>";
        self->server_->record(std::move(e));
      } else {
        self->ws_.text(o.kind == Out::text);
        co_await self->ws_.async_write(asio::buffer(o.data), asio::redirect_error(asio::use_awaitable, ec));
        LogEntry e;
        e.kind = "ws_out";
        e.body = o.kind == Out::text ? o.data : "<binaire " + std::to_string(o.data.size()) + " octets>";
        // A 5,000-byte text is logged as its first 64 bytes followed by its full size.
        if (e.body.size() > 4096) e.body = e.body.substr(0, 64) + "… (" + std::to_string(o.data.size()) + " octets)";
        self->server_->record(std::move(e));
      }
      if (ec) break;
    }
    // Lets the next enqueue start a new writer.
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

std::string FakeCopServer::Impl::welcome_frame() {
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
  // Built from the port, not the connection: port 8080 gives "SES-8080".
  w.string("SES-" + std::to_string(main_port));
  w.key("assigned_callsign");
  w.string("ALPHA");
  w.end_object();
  w.end_object();
  return out;
}

// Runs the rules in the order taken. Sends and closes are queued, whereas reset and freeze act
// immediately and can overtake a frame queued just before them.
void FakeCopServer::Impl::apply_ws_rules(WsConn& conn, const std::string& type) {
  for (const WsRule& rule : take_ws_rules(type)) {
    switch (rule.action) {
      case WsAction::send:
        conn.send(rule.text, true);
        break;
      case WsAction::close:
        conn.close();
        break;
      case WsAction::reset:
        conn.reset();
        break;
      case WsAction::freeze:
        conn.freeze();
        break;
    }
  }
}

template <class Stream>
asio::awaitable<void> FakeCopServer::Impl::serve_ws(Stream stream, HttpRequest req) {
  auto conn = std::make_shared<WsSession<Stream>>(shared_from_this(), std::move(stream));
  boost::system::error_code ec;
  // The upgrade request has already been read, so it is passed in rather than read from the
  // stream.
  co_await conn->ws().async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  tcp::socket& sock = conn->sock();

  // Registered only after the handshake succeeds; the iterators are kept for the erases at the
  // end.
  auto conn_it = conns.insert(conns.end(), conn);
  auto closer = closers.insert(closers.end(), [conn] { conn->reset(); });
  conn->send(welcome_frame(), true);

  beast::flat_buffer buffer;
  std::string end_reason = "fin";
  for (;;) {
    // async_read appends to the buffer, so without this each message would be glued to the
    // previous one.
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
    // Binary frames are neither logged nor answered.
    if (!conn->ws().got_text()) continue;
    std::string text = beast::buffers_to_string(buffer.data());
    ClientFrameInfo info = describe_client_frame(text);
    LogEntry e;
    e.kind = "ws_in";
    e.body = text;
    e.type = info.type;
    e.ops = info.ops;
    record(std::move(e));
    apply_ws_rules(*conn, info.type);
    // After a reset or freeze rule, the sync answer below is skipped.
    if (conn->ended() || conn->frozen()) continue;
    if (info.type == "sync_since" || info.type == "request_sync") conn->send(sync_state_frame(), true);
  }
  // Comes before the erases, so a writer that still holds the session stops after its current
  // frame.
  conn->end();
  closers.erase(closer);
  conns.erase(conn_it);
  LogEntry e;
  e.kind = "ws_close";
  e.body = end_reason;
  record(std::move(e));
}

// The template body lives in this source file, so both stream types are instantiated here for
// callers elsewhere to link against.
template asio::awaitable<void> FakeCopServer::Impl::serve_ws(PlainStream, HttpRequest);
template asio::awaitable<void> FakeCopServer::Impl::serve_ws(TlsStream, HttpRequest);

}  // namespace brelmor::fake_cop
