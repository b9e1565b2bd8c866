// FakeCopServer: the test COP server. It speaks the server's side of the
// link on 127.0.0.1 only: the HTTP routes of route_table.h (login, chat
// channels, and whatever later files add), and the WebSocket "/ws?token=…"
// that greets with `welcome` and answers `sync_since` and `request_sync`
// with a `sync_state`. Tests script it and read back everything it saw.
//
// Scripting: a Script applies to the nth request of a path counted from
// when it was added (0: every one), before the route table: an answer of its
// own, a delay before the normal answer (or before its own answer when it
// has a body), a hold (the request kept unanswered until the test releases
// it, then answered as a delay would be), a stall (the connection held open
// unanswered), a close, a reset, or a redirect to the trap listener (which
// only records that it was reached). Holds let a test order a race by
// command: hold the answer that must come late, act, then release it. For "/ws" the same actions apply to
// the upgrade request, plus a handshake answered wrongly. A WsRule acts on
// an open WebSocket after the nth client frame of a type: send a frame,
// close, reset, or freeze (stop reading and answering, the TCP connection
// left open). Frames of any kind can also be pushed at any time.
//
// The log holds every HTTP request, trap hit, WebSocket opening, refusal,
// frame in and out, and close, in order, and every held request whose client
// gave up (closed its connection) before it was released. Everything is thread-safe; the
// server runs on a thread of its own. The same calls are offered over a
// loopback control port for process tests (see control.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace brelmor::fake_cop {

struct TlsSetup {
  std::string cert_file;  // PEM chain
  std::string key_file;   // PEM private key
  bool tls12_only = false;
};

struct Options {
  std::optional<TlsSetup> tls;
  bool control = false;  // also open the control port
  unsigned short port = 0;
  std::string server_version = "3.2.0-essai";
};

struct Account {
  std::string username;
  std::string password;
  std::string token;
  std::string user_json;  // the login answer's "user" object
};

// The account every server starts with. Its token holds characters that an
// address must escape.
Account default_account();

enum class Action { answer, delay, hold, stall, close, reset, redirect_trap, bad_handshake };

struct Script {
  std::string path;  // the request path, query left out ("/ws" for the WebSocket)
  unsigned nth = 1;  // the nth matching request from now on; 0: every one
  Action action = Action::answer;
  unsigned status = 200;
  std::string body;
  std::string content_type = "application/json";
  unsigned delay_ms = 0;
  std::string method;  // only requests of this method count ("" any)
  std::string hold = "hold";  // for hold: the name its release and counts use
};

enum class WsAction { send, close, reset, freeze };

struct WsRule {
  std::string on_type;  // the client message type that triggers it
  unsigned nth = 1;     // the nth such frame from now on; 0: every one
  WsAction action = WsAction::send;
  std::string text;     // for send
};

struct LogEntry {
  uint64_t seq = 0;
  int64_t at_ms = 0;  // since the server started
  std::string kind;   // http, trap, ws_open, ws_refused, ws_in, ws_out, ws_close, abandoned
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // request body or frame text
  std::string type;  // a client frame's message type ("" when it does not read)
  size_t ops = 0;    // an offline_batch's operation count
};

class FakeCopServer {
 public:
  explicit FakeCopServer(Options options = {});
  ~FakeCopServer();
  FakeCopServer(const FakeCopServer&) = delete;
  FakeCopServer& operator=(const FakeCopServer&) = delete;

  unsigned short port() const;
  std::string base_url() const;  // http[s]://127.0.0.1:PORT
  std::string ws_url() const;    // ws[s]://127.0.0.1:PORT/ws
  std::string trap_url() const;
  unsigned short control_port() const;  // 0 without the control port

  // Adds an account, or replaces the one of the same user name (its next
  // login answers the new "user" object).
  void add_account(Account account);
  void script(Script s);
  void ws_rule(WsRule r);
  void clear_scripts();

  // The frame text answered to sync_since and request_sync; an empty state
  // stamped now when never set.
  void set_sync_state(std::string frame_text);
  void set_store(std::string key, std::string value);
  // The version announced in `welcome` from the next WebSocket opening on.
  void set_server_version(std::string version);

  // To every open WebSocket.
  void push(std::string text);
  void push_binary(std::string bytes);
  void push_raw(std::string bytes);  // bytes on the TCP stream, outside any frame (plain only)
  void close_websockets();
  void reset_websockets();
  void freeze_websockets();
  size_t open_websockets() const;

  // Held requests: how many are held now under `name` (every name when
  // empty); a wait until at least `count` are, false when the time passes
  // first; and their release, after which each is answered as its script
  // says. A held request leaves the count when it is released or its client
  // closes; down() and the server's end drop held requests unanswered.
  size_t held(const std::string& name = "") const;
  bool wait_held(const std::string& name, size_t count, std::chrono::milliseconds timeout) const;
  void release(const std::string& name = "");

  // Stop listening and drop every connection; listen again on the same port.
  void down();
  void up();

  std::vector<LogEntry> log() const;
  std::string log_json(uint64_t after_seq = 0) const;
  void clear_log();
  // Polls the log until `pred` holds or the time passes; returns whether it held.
  bool wait_for(const std::function<bool(const std::vector<LogEntry>&)>& pred,
                std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  std::unique_ptr<class ControlPort> control_;
};

// The control port: the calls above over HTTP on 127.0.0.1, for tests that
// run the server as a process. Each connection is served on a thread of its
// own, so a call that waits for held requests delays no other call.
//   GET  /address                  {"url","ws_url","trap","control"}
//   GET  /log?after=N              the log entries after seq N, as JSON
//   POST /log/clear
//   POST /script?path=&method=&nth=&action=&status=&delay_ms=&hold=&content_type=   body: the answer body
//   GET  /held?hold=NAME               {"count":N} ("" or no hold: every name)
//   GET  /held?hold=NAME&count=N&wait_ms=M   the same, once N are held or M ms passed
//   POST /release?hold=NAME            ("" or no hold: every name)
//   POST /ws-rule?on=&nth=&action=                                     body: the text to send
//   POST /scripts/clear
//   POST /push   body: a text frame   (?binary=1 for a binary frame, ?raw=1 for raw bytes)
//   POST /push-huge?bytes=N           a text frame of N bytes
//   POST /close-ws, /reset-ws, /freeze-ws, /down, /up
//   POST /sync-state   body: the frame answered to sync_since and request_sync
//   POST /store?key=K  body: the value
//   POST /account?username=&password=&token=   body: the "user" object
//   POST /server-version   body: the version announced in later `welcome` frames
//   GET  /open-websockets             {"count":N}
class ControlPort {
 public:
  explicit ControlPort(FakeCopServer& server);
  ~ControlPort();
  unsigned short port() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The client frames of the log, in order ("ws_in" entries).
std::vector<LogEntry> frames_in(const std::vector<LogEntry>& log);

}  // namespace brelmor::fake_cop
