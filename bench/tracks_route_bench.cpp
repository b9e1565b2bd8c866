// GET /api/tracks on a started client holding 1,000 tracks with full
// trails, while another connection posts 100 track upserts a second: the
// list's latency (p99), its throughput, and the longest a writer of the
// track map waited for its lock meanwhile.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/buffer_body.hpp>

#include "brelmor/client/handlers/track_handlers.h"
#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/start_client.h"
#include "brelmor/core/model/track_json.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using namespace brelmor;
using namespace brelmor::client;
using Clock = std::chrono::steady_clock;

constexpr int kTracks = 1000;
constexpr int kListCalls = 300;
constexpr int kUpsertsPerSecond = 100;

model::Track bench_track(const std::string& id, int points) {
  model::Track t;
  t.id = id;
  t.track_type = model::TrackKind::manual;
  t.label = "Contact " + id;
  t.callsign = "CS" + id;
  t.remarks = "Suivi depuis le sémaphore";
  t.source_id = "BENCH";
  t.created_by = "bench";
  const DateTime now = DateTime::now();
  t.position = {47.123456, -3.654321, 12.5, 8.25, 271.5, 270.0, now};
  for (int i = 0; i < points; ++i) {
    model::Position p = t.position;
    p.latitude -= i * 0.0001;
    p.longitude += i * 0.00013;
    t.trail.push_back(p);
  }
  t.updated_at = now;
  return t;
}

class Connection {
 public:
  Connection(const StartedClient& c) : client_(c), sock_(io_) {
    sock_.connect(asio::ip::tcp::endpoint(c.address.address(), c.address.port()));
    // Beast reads as much as the buffer's free room (512 bytes at least):
    // a buffer left at the size of a header would take a 22 MB answer in
    // tens of thousands of system calls, where a browser reads it in large
    // pieces. The reader then measures itself rather than the route.
    buf_.reserve(64 * 1024);
  }
  size_t call(bhttp::verb verb, const std::string& target, std::string body = {}) {
    bhttp::request<bhttp::string_body> req{verb, target, 11};
    req.set(bhttp::field::host, endpoint_text(client_.address));
    req.set("x-brelmor-token", client_.session_secret);
    if (!body.empty()) {
      req.set(bhttp::field::content_type, "application/json");
      req.body() = std::move(body);
    }
    req.prepare_payload();
    bhttp::write(sock_, req);
    // The body goes into storage kept from one answer to the next, grown
    // only when an answer is larger, and never filled first. A browser's
    // network buffers and heap are reused the same way. Storage taken
    // afresh for each answer would come from new pages whenever the
    // allocator maps a block that large (every answer while the list
    // grows): thousands of page faults that cost the reader more than the
    // answer's own copy, and the reader would then measure itself rather
    // than the route.
    bhttp::response_parser<bhttp::buffer_body> parser;
    parser.body_limit(1024 * 1024 * 1024);
    bhttp::read_header(sock_, buf_, parser);
    const size_t length = parser.content_length().value_or(0);
    if (length > capacity_) {
      capacity_ = length + length / 8;  // room for the list to grow a little
      storage_ = std::make_unique_for_overwrite<char[]>(capacity_);
    }
    size_t got = 0;
    while (!parser.is_done()) {
      parser.get().body().data = storage_.get() + got;
      parser.get().body().size = length - got;
      beast::error_code ec;
      bhttp::read(sock_, buf_, parser, ec);
      if (ec && ec != bhttp::error::need_buffer) throw beast::system_error(ec);
      got = length - parser.get().body().size;
    }
    return got;
  }

 private:
  const StartedClient& client_;
  asio::io_context io_;
  asio::ip::tcp::socket sock_;
  beast::flat_buffer buf_;
  std::unique_ptr<char[]> storage_;
  size_t capacity_ = 0;
};

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brelmor-bench-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(pattern.data());
  runtime::RuntimePool pool(4);
  StartOptions options;
  options.secrets = std::make_shared<config::SecretStore>(config::SecretStore::MemoryOnly{});
  auto started = run_start_client(pool, dir / "brelmor-client.json", {asio::ip::make_address("127.0.0.1"), 0}, options);
  if (!started) {
    std::fprintf(stderr, "start failed: %s\n", started.error().full().c_str());
    return 1;
  }
  const StartedClient& client = *started;
  client.state.track_map->write([](model::TrackMap& map) {
    for (int i = 0; i < kTracks; ++i) {
      model::Track t = bench_track("T-" + std::to_string(i), 120);
      map.emplace(t.id, std::move(t));
    }
  });

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    Connection c(client);
    int n = 0;
    auto next = Clock::now();
    while (!stop.load()) {
      c.call(bhttp::verb::post, "/api/tracks", model::track_to_json(bench_track("W-" + std::to_string(n++ % 50), 120)));
      next += std::chrono::milliseconds(1000 / kUpsertsPerSecond);
      std::this_thread::sleep_until(next);
    }
  });

  // How long a writer of the map waits while the lists run: what the list
  // route's hold of the read lock costs everyone else.
  std::atomic<int64_t> wait_max_ns{0};
  std::thread probe([&] {
    while (!stop.load()) {
      const auto t0 = Clock::now();
      client.state.track_map->write([](model::TrackMap&) {});
      const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
      if (ns > wait_max_ns.load()) wait_max_ns = ns;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  Connection reader(client);
  reader.call(bhttp::verb::get, "/api/tracks");  // warm-up
  std::vector<double> ms;
  size_t bytes = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kListCalls; ++i) {
    const auto t0 = Clock::now();
    bytes += reader.call(bhttp::verb::get, "/api/tracks");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  writer.join();
  probe.join();

  std::sort(ms.begin(), ms.end());
  const double p99 = ms[static_cast<size_t>(0.99 * (ms.size() - 1))];
  std::printf("list answers: %zu bytes each, median %.2f ms\n", bytes / kListCalls, ms[ms.size() / 2]);
  std::printf("BENCH tracks_get_1000_p99 %.2f ms\n", p99);
  std::printf("BENCH tracks_get_mbps %.1f MB/s\n", bytes / seconds / 1e6);
  std::printf("BENCH track_map_write_wait_max %.1f µs\n", wait_max_ns.load() / 1000.0);
  pool.stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
