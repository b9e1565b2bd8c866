// A zone write whose place comes late, against an idle one. The server
// holds 16 of the page's relayed reads past their limit (every place of the
// relayed calls taken); a zone write made just after them, which the server
// would answer in 2 s, would get its place only as they give up, with almost
// none of its own limit left. It is queued (202) two thirds into its limit
// instead of going out to be abandoned (504). Printed: each write's status
// and time, and the late one's time against the idle one's and against its
// limit.
// Then a zone write whose turn comes after another write that the server
// answers in 0.65 of the limit, and that the server answers as slowly: it
// has a whole limit once sent, so it is answered (201), or queued (202) when
// its turn came too late, and never cut short as unanswered (504).
//   BENCH zone_write_idle_status <status> status
//   BENCH zone_write_idle_ms <ms> ms
//   BENCH zone_write_behind_held_reads_status <status> status
//   BENCH zone_write_behind_held_reads_ms <ms> ms
//   BENCH zone_write_behind_held_reads_ratio <x> ratio
//   BENCH zone_write_behind_held_reads_of_limit <x> ratio
//   BENCH zone_write_after_slow_turn_status <status> status
//   BENCH zone_write_after_slow_turn_ms <ms> ms
//   BENCH zone_write_after_slow_turn_of_limit <x> ratio
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "brelmor/client/http/remote_client.h"
#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/start_client.h"
#include "bench_client.h"
#include "fake_cop_server.h"
#include "held_reads.h"

namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
namespace fs = std::filesystem;
using namespace brelmor::client;

namespace {

struct Written {
  unsigned status = 0;
  double ms = 0;
};

// One zone write on a fresh loopback connection, timed to its whole answer.
Written write_zone(const StartedClient& client, const std::string& id) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), client.address.port()});
  beast_http::request<beast_http::string_body> req{beast_http::verb::post, "/api/v1/zones", 11};
  req.set(beast_http::field::host, endpoint_text(client.address));
  req.set("x-brelmor-token", client.session_secret);
  req.set(beast_http::field::content_type, "application/json");
  req.body() = R"({"id":")" + id + R"(","name":"Zone )" + id + R"("})";
  req.prepare_payload();
  const auto start = std::chrono::steady_clock::now();
  beast_http::write(socket, req);
  boost::beast::flat_buffer buffer;
  beast_http::response<beast_http::string_body> res;
  beast_http::read(socket, buffer, res);
  return {res.result_int(),
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()};
}

}  // namespace

int main() {
  brelmor::fake_cop::FakeCopServer cop;
  runtime::RuntimePool pool;
  fs::path dir;
  auto started =
      start_bench_client_with_session(pool, "zone-write", cop.base_url(), brelmor::fake_cop::default_account().token, dir);
  if (!started) return 1;

  std::vector<double> idle_ms;
  unsigned idle_status = 0;
  for (int i = 0; i < 5; ++i) {
    Written w = write_zone(*started, "Z-IDLE-" + std::to_string(i));
    idle_status = w.status;
    idle_ms.push_back(w.ms);
  }

  Written late;
  {
    brelmor::fake_cop::Script slow;
    slow.path = "/api/v1/zones";
    slow.method = "POST";
    slow.nth = 0;
    slow.action = brelmor::fake_cop::Action::delay;
    slow.delay_ms = 2000;
    cop.script(slow);
    HeldReads held(cop, started->address.port(), endpoint_text(started->address), started->session_secret, 16);
    late = write_zone(*started, "Z-LATE");
  }

  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(http::kRemoteRequestTimeout);
  Written after_slow;
  {
    // The late write waits in the queue: a write's turn sends it first, at
    // the server's pace, so it goes now, while the server is quick.
    write_zone(*started, "Z-SETTLE");
    brelmor::fake_cop::Script slow;
    slow.path = "/api/v1/zones";
    slow.method = "POST";
    slow.nth = 0;
    slow.action = brelmor::fake_cop::Action::delay;
    slow.delay_ms = static_cast<unsigned>(limit.count() * 65 / 100);
    cop.script(slow);
    cop.clear_log();
    std::thread first([&] { write_zone(*started, "Z-FIRST"); });
    const bool arrived = cop.wait_for(
        [](const std::vector<brelmor::fake_cop::LogEntry>& log) {
          for (const auto& e : log)
            if (e.kind == "http" && e.method == "POST" && e.body.find("Z-FIRST") != std::string::npos) return true;
          return false;
        },
        std::chrono::seconds(30));
    if (!arrived) std::fprintf(stderr, "zone write: the first slow write never reached the server\n");
    after_slow = write_zone(*started, "Z-AFTER-SLOW");
    first.join();
    cop.clear_scripts();
  }
  stop_bench_client(pool, dir);

  const double idle = median(idle_ms);
  const double limit_ms = std::chrono::duration<double, std::milli>(http::kRemoteRequestTimeout).count();
  std::printf("BENCH zone_write_idle_status %u status\n", idle_status);
  std::printf("BENCH zone_write_idle_ms %.1f ms\n", idle);
  std::printf("BENCH zone_write_behind_held_reads_status %u status\n", late.status);
  std::printf("BENCH zone_write_behind_held_reads_ms %.1f ms\n", late.ms);
  std::printf("BENCH zone_write_behind_held_reads_ratio %.1f ratio\n", late.ms / idle);
  std::printf("BENCH zone_write_behind_held_reads_of_limit %.2f ratio\n", late.ms / limit_ms);
  std::printf("BENCH zone_write_after_slow_turn_status %u status\n", after_slow.status);
  std::printf("BENCH zone_write_after_slow_turn_ms %.1f ms\n", after_slow.ms);
  std::printf("BENCH zone_write_after_slow_turn_of_limit %.2f ratio\n", after_slow.ms / limit_ms);
  return 0;
}
