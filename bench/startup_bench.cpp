// Time from the start-up's call to its listening local server, with 10,000
// tracks in the store: the settings, the store and its tables, the reading
// of every stored track, the own ship, the state, the listener and the
// router. Each run starts on the same folder with a fresh runtime, which is
// stopped (server included) before the next run.
//   BENCH startup_to_listen <median ms> ms
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "brelmor/client/config/client_config.h"
#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/start_client.h"
#include "brelmor/client/store/local_store.h"
#include "brelmor/client/store/track_rows.h"
#include "brelmor/core/log.h"

namespace {

using namespace brelmor;
using namespace brelmor::client;

constexpr int kTracks = 10'000;
constexpr int kRuns = 9;

model::Track track(int i) {
  model::Track t;
  t.id = "AIS-" + std::to_string(227000000 + i);
  t.track_type = model::TrackKind::ais;
  t.label = "NAVIRE " + std::to_string(i);
  t.mmsi = 227000000u + static_cast<uint32_t>(i);
  t.position.latitude = 48.0 + (i % 1000) * 0.001;
  t.position.longitude = -5.0 + (i / 1000) * 0.01;
  t.position.speed_knots = 11.5;
  t.position.course_deg = 274.0;
  t.position.timestamp = DateTime::now();
  for (int k = 0; k < 5; ++k) t.trail.push_back(t.position);
  t.source_id = "CLI-b3nc4a";
  t.updated_at = DateTime::now();
  return t;
}

}  // namespace

int main() {
  log::Config quiet;
  quiet.filter = *log::Filter::parse("");
  log::install(quiet);

  char pattern[] = "/tmp/brelmor-startup-bench-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(pattern);
  const auto settings = dir / "brelmor-client.json";
  config::ClientConfig config = config::default_client_config();
  // No acquisition: the track map holds the stored tracks and the own ship only.
  config.gps_source = "none";
  config.ais_source = "none";
  if (!config::write_client_config_file(config, settings).ok()) return 1;
  {
    auto store = store::open_local_store(dir);
    if (!store) return 1;
    for (int i = 0; i < kTracks; ++i)
      if (!store::upsert_track_row(**store, track(i)).ok()) return 1;
  }

  std::vector<double> ms;
  for (int run = 0; run < kRuns; ++run) {
    runtime::RuntimePool pool;
    StartOptions options;
    options.secrets = std::make_shared<config::SecretStore>(config::SecretStore::MemoryOnly{});
    auto t0 = std::chrono::steady_clock::now();
    auto started = run_start_client(pool, settings, {boost::asio::ip::make_address("127.0.0.1"), 0}, options);
    auto t1 = std::chrono::steady_clock::now();
    if (!started || started->state.track_map->get().size() != kTracks + 1) {
      std::fprintf(stderr, "startup_bench: the start failed\n");
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    pool.stop();
  }
  std::filesystem::remove_all(dir);
  std::sort(ms.begin(), ms.end());
  std::printf("startup_to_listen: runs %d, min %.1f ms, median %.1f ms, max %.1f ms\n", kRuns, ms.front(),
              ms[ms.size() / 2], ms.back());
  std::printf("BENCH startup_to_listen %.1f ms\n", ms[ms.size() / 2]);
  return 0;
}
