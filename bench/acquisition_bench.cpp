// Acquisition throughput and latency, measured end to end on loopback:
//  - acquisition_tcp: a TCP source fed a corpus of 10^6 AIS position reports
//    as fast as it reads them, into a picture of 10,000 vessels, with the
//    recording off and on (lines/s from the connection to the last line
//    applied);
//  - udp_to_map_p99: a started client with a UDP source, one datagram at a
//    time, from the send to the track appearing in the map, while a reader
//    polls GET /api/tracks every 100 ms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "brelmor/client/acquisition/supervisor.h"
#include "brelmor/client/acquisition/track_updates.h"
#include "brelmor/client/config/client_config.h"
#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/start_client.h"
#include "brelmor/core/log.h"
#include "brelmor/nmea/ais_encode.h"
#include "brelmor/nmea/simulated_vessel.h"

namespace {

using namespace brelmor;
using namespace brelmor::client;
using Clock = std::chrono::steady_clock;

// The corpus goes round kVessels ships, so each one gets 1,000,000 / 10,000 = 100 reports.
constexpr std::size_t kLines = 1'000'000;
constexpr uint32_t kVessels = 10'000;
constexpr uint32_t kFirstMmsi = 200'000'000;
// Lies outside the corpus range of 200,000,000 to 200,009,999, so a track with this number can
// only come from the closing line of the corpus.
constexpr uint32_t kSentinel = 999'999'999;

// mkdtemp rewrites the X's in place, so it needs a writable string; the path is copied out of that
// string before it goes.
std::filesystem::path temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brelmor-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

// Takes one simulated target as a template and overrides its position, so lines differ only by
// MMSI and place. The line ending is left to the caller.
std::string report(uint32_t mmsi, double lat, double lon) {
  auto v = nmea::new_simulated_vessel(nmea::simulated_targets()[1], mmsi, "B", "B");
  v.latitude = lat;
  v.longitude = lon;
  return nmea::encode_ais_position(v);
}

std::string corpus() {
  std::string out;
  // An estimate per line that spares most regrowth; the string still grows if the lines are
  // longer.
  out.reserve(kLines * 48);
  for (std::size_t i = 0; i < kLines; ++i) {
    out += report(kFirstMmsi + static_cast<uint32_t>(i % kVessels), 48.0 + 1e-4 * static_cast<double>(i / kVessels),
                  -4.0 - 1e-5 * static_cast<double>(i % kVessels));
    out += "\r\n";
  }
  // Must stay last: bench_tcp takes the sentinel's track as the sign that the whole corpus has
  // gone through.
  out += report(kSentinel, 47.0, -5.0) + "\r\n";
  return out;
}

// Port 0 lets the kernel choose a free port, which getsockname then reads back. The socket already
// listens on return, so a client can connect before anyone calls accept. The caller closes the
// descriptor.
int listen_loopback(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 4);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// The lookup is done inside the read callback, so no reference to the map outlives it. Both
// benchmarks poll this to learn that a line has been applied.
bool has_track(const AppState& s, const std::string& id) {
  return s.track_map->read([&](const model::TrackMap& m) { return m.contains(id); });
}

// A server thread writes the corpus to the one connection it accepts, while this thread polls the
// map for the sentinel. The clock runs from the accept to the sentinel's track, which leaves the
// client's setup out of the figure.
void bench_tcp(const std::string& text, bool record) {
  auto dir = temp_dir();
  uint16_t port = 0;
  int listener = listen_loopback(port);
  config::ClientConfig config = config::default_client_config();
  config.gps_source = "none";
  config.ais_source = "tcp://127.0.0.1:" + std::to_string(port);
  config.record_nmea = record;
  model::TrackMap map;
  // Holds the corpus's own MMSIs beforehand, so the timed lines update existing tracks in a full
  // picture instead of growing it. The sentinel is left out on purpose.
  for (uint32_t i = 0; i < kVessels; ++i) {
    model::Position p;
    p.latitude = 48;
    p.longitude = -4;
    acquisition::upsert_ais_track(map, kFirstMmsi + i, p, config.client_id, DateTime::now());
  }
  AppState state = make_app_state(dir / "brelmor-client.json", dir, config, std::move(map), nullptr);

  // Written by the server thread and read here only after the sentinel has been seen, which cannot
  // happen before the accept that sets it.
  std::atomic<int64_t> started_ns{0};
  std::thread server([&] {
    int c = ::accept(listener, nullptr, nullptr);
    started_ns = Clock::now().time_since_epoch().count();
    // A write may take only part of what is left, so the offset advances by what was taken. Once
    // the socket buffers are full, the write blocks until the client reads.
    std::size_t off = 0;
    while (off < text.size()) {
      ssize_t n = ::write(c, text.data() + off, text.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    ::shutdown(c, SHUT_WR);
    // Keeps the connection open after the last byte and returns once the client closes its end.
    char sink[256];
    while (::read(c, sink, sizeof sink) > 0) {
    }
    ::close(c);
  });

  runtime::RuntimePool pool(4);
  auto set = acquisition::run_acquisition(state, pool.executor());
  const std::string sentinel = model::ais_track_id(kSentinel);
  while (!has_track(state, sentinel)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  auto end = Clock::now();
  // The stored count is turned back with the same Clock::duration it came from, so the result
  // doesn't depend on the clock's tick.
  double secs = std::chrono::duration<double>(end - Clock::time_point(Clock::duration(started_ns.load()))).count();
  // The extra line is the sentinel: 1,000,001 lines in 0.5 s give 2,000,002 lines/s.
  std::printf("BENCH acquisition_tcp%s %.0f lines/s\n", record ? "_recording" : "", (kLines + 1) / secs);
  std::fflush(stdout);
  // Shutdown has to start before the join below, since the server thread may be waiting in read
  // for the client to close. The lambda holds a reference to set, so this function also waits for
  // the task to finish before it stops the pool and returns.
  auto done = runtime::spawn_session(pool.executor(), [&set]() { return set.shutdown(); });
  ::shutdown(listener, SHUT_RDWR);
  ::close(listener);
  server.join();
  while (!done->is_finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  pool.stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Each sample sends one datagram and waits for its track before the next goes out, so samples
// never queue behind one another.
void bench_udp_p99() {
  auto dir = temp_dir();
  // Binds a throwaway socket to port 0 to learn a free port; the socket closes as the lambda
  // returns, which frees the port for the client.
  uint16_t port = [] {
    boost::asio::io_context ctx;
    boost::asio::ip::udp::socket s(ctx, boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    return s.local_endpoint().port();
  }();
  config::ClientConfig config = config::default_client_config();
  config.gps_source = "none";
  config.ais_source = "udp://127.0.0.1:" + std::to_string(port);
  config.offline_mode = true;
  // Without its settings the program would read its own sources, not this feed.
  if (auto e = config::write_client_config_file(config, dir / "brelmor-client.json"); !e.ok())
    throw std::runtime_error(e.error().full());
  runtime::RuntimePool pool(4);
  StartOptions options;
  options.secrets = std::make_shared<config::SecretStore>(config::SecretStore::MemoryOnly{});
  auto started = run_start_client(pool, dir / "brelmor-client.json",
                                  {boost::asio::ip::make_address("127.0.0.1"), 0}, options);
  if (!started) {
    std::fprintf(stderr, "start failed: %s\n", started.error().full().c_str());
    return;
  }
  const AppState& state = started->state;

  // The page's poll of the picture, every 100 ms, over a fresh connection.
  std::atomic<bool> stop{false};
  // "Connection: close" asks the server to end the connection after its answer, which is what ends
  // the read loop.
  std::thread poller([&] {
    const std::string request = "GET /api/tracks HTTP/1.1\r\nHost: " + endpoint_text(started->address) +
                                "\r\nx-brelmor-token: " + started->session_secret + "\r\nConnection: close\r\n\r\n";
    // Tested once a round, so the join at the end waits for the current request and its pause.
    while (!stop) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(started->address.port());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        (void)!::write(fd, request.data(), request.size());
        char buf[65536];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
      }
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  int out = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  // Let the listener bind before the first datagram.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<double> ms;
  constexpr int kSamples = 3000;
  // A fresh MMSI per sample means its track can't be in the map beforehand. The line and the id
  // are built before t0, so encoding isn't counted.
  for (int i = 0; i < kSamples; ++i) {
    const uint32_t mmsi = 300'000'000 + static_cast<uint32_t>(i);
    const std::string line = report(mmsi, 48.1, -4.1);
    const std::string id = model::ais_track_id(mmsi);
    auto t0 = Clock::now();
    ::sendto(out, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // A lost datagram becomes a sample of about 1,000 ms instead of a hang. With 3,000 samples, 30
    // such losses are enough to reach the p99.
    auto deadline = t0 + std::chrono::seconds(1);
    while (!has_track(state, id) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(20));
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  ::close(out);
  stop = true;
  poller.join();
  std::sort(ms.begin(), ms.end());
  // Nearest entries of the sorted samples: index 1,500 for the p50, and 3,000 * 99 / 100 = 2,970
  // for the p99, with 29 samples above it.
  std::printf("BENCH udp_to_map_p50 %.3f ms\n", ms[ms.size() / 2]);
  std::printf("BENCH udp_to_map_p99 %.3f ms\n", ms[ms.size() * 99 / 100]);
  std::fflush(stdout);
  pool.stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

// Both TCP runs get the same text, built once, so they differ only by the recording. The log
// filter is set first to keep routine log output out of the timings.
int main() {
  log::Config quiet;
  quiet.filter = *log::Filter::parse("warn");
  quiet.colour = false;
  log::install(quiet);
  const std::string text = corpus();
  bench_tcp(text, false);
  bench_tcp(text, true);
  bench_udp_p99();
  return 0;
}
