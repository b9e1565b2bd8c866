// The cost the program adds to a tile it has not cached: the p50 time of a
// first fetch through the local tile route (cache miss, fetch from the test
// COP server, write to the disk, answer) minus the p50 time of the same kind
// of request sent straight to that server, both over one keep-alive
// loopback connection, 300 distinct tiles each. Then the same misses while
// the server holds 64 of the page's relayed reads: tiles have places of
// their own, so they should not wait behind them.
//   BENCH tile_miss_p50_ms <ms> ms
//   BENCH tile_miss_direct_p50_ms <ms> ms
//   BENCH tile_miss_overhead_ms <ms> ms
//   BENCH tile_miss_with_held_reads_ms <ms> ms
//   BENCH tile_miss_with_held_reads_ratio <x> ratio
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "brelmor/client/http/remote_client.h"
#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/start_client.h"
#include "brelmor/core/log.h"
#include "bench_client.h"
#include "fake_cop_server.h"
#include "held_reads.h"

namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
namespace fs = std::filesystem;
using namespace brelmor::client;

namespace {

class KeepAlive {
 public:
  KeepAlive(unsigned short port, std::string host, std::vector<std::pair<std::string, std::string>> headers)
      : socket_(io_), host_(std::move(host)), headers_(std::move(headers)) {
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    socket_.set_option(asio::ip::tcp::no_delay(true));
  }
  // Milliseconds for one GET and its whole answer; fails on any status but 200.
  double get(const std::string& target) {
    beast_http::request<beast_http::empty_body> req{beast_http::verb::get, target, 11};
    req.set(beast_http::field::host, host_);
    for (const auto& [k, v] : headers_) req.set(k, v);
    const auto start = std::chrono::steady_clock::now();
    beast_http::write(socket_, req);
    beast_http::response<beast_http::string_body> res;
    beast_http::read(socket_, buffer_, res);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (res.result_int() != 200 || res.body().empty()) {
      std::fprintf(stderr, "tile_miss: %s answered %u\n", target.c_str(), res.result_int());
      std::exit(1);
    }
    return ms;
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  std::string host_;
  std::vector<std::pair<std::string, std::string>> headers_;
};

}  // namespace

int main() {
  brelmor::fake_cop::FakeCopServer cop;
  const std::string token = brelmor::fake_cop::default_account().token;
  runtime::RuntimePool pool;
  fs::path dir;
  auto started = start_bench_client_with_session(pool, "tile-miss", cop.base_url(), token, dir);
  if (!started) return 1;

  constexpr int n = 300;
  KeepAlive local(started->address.port(), endpoint_text(started->address),
                  {{"x-brelmor-token", started->session_secret}});
  KeepAlive direct(cop.port(), "127.0.0.1:" + std::to_string(cop.port()), {{"Authorization", "Bearer " + token}});
  std::vector<double> through, straight;
  for (int i = 0; i < n; ++i) {
    // Alternating, so that both see the same machine at the same moments.
    through.push_back(local.get("/api/v1/tiles/osm/16/" + std::to_string(i) + "/0.png"));
    straight.push_back(direct.get("/api/v1/tiles/osm/16/" + std::to_string(i) + "/1.png"));
  }
  std::vector<double> beside_held;
  {
    HeldReads held(cop, started->address.port(), endpoint_text(started->address), started->session_secret, 64);
    for (int i = 0; i < n; ++i)
      beside_held.push_back(local.get("/api/v1/tiles/osm/17/" + std::to_string(i) + "/0.png"));
  }
  stop_bench_client(pool, dir);
  const double a = median(through), b = median(straight);
  std::printf("BENCH tile_miss_p50_ms %.3f ms\n", a);
  std::printf("BENCH tile_miss_direct_p50_ms %.3f ms\n", b);
  std::printf("BENCH tile_miss_overhead_ms %.3f ms\n", a - b);
  const double h = median(beside_held);
  std::printf("BENCH tile_miss_with_held_reads_ms %.3f ms\n", h);
  std::printf("BENCH tile_miss_with_held_reads_ratio %.2f ratio\n", h / a);
  return 0;
}
