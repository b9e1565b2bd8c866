#include "brelmor/client/acquisition/supervisor.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <latch>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/acquisition_fixture.h"
#include "brelmor/client/start_client.h"
#include "brelmor/nmea/simulator.h"

namespace brelmor::client::acquisition {
namespace {

using client::testing::mode_of;
using client::testing::read_file;
using client::testing::TempDir;
using client::testing::write_file;
using namespace std::chrono_literals;
using namespace testing;

TEST(ClassifySource, ReadsEverySourceKind) {
  struct Case {
    const char* text;
    SourceChoice choice;
  };
  const Case cases[] = {
      {"", {SourceKind::off, ""}},
      {"none", {SourceKind::off, ""}},
      {"simulation", {SourceKind::simulation, ""}},
      {"Simulation", {SourceKind::serial, "Simulation"}},
      {"None", {SourceKind::serial, "None"}},
      {"replay:/tmp/a.nmea", {SourceKind::replay, "/tmp/a.nmea"}},
      {"replay:", {SourceKind::replay, ""}},
      {"replay: x", {SourceKind::replay, " x"}},
      {"udp:10110", {SourceKind::udp, "0.0.0.0:10110"}},
      {"udp: 10110", {SourceKind::udp, "0.0.0.0:10110"}},
      {"udp://10110", {SourceKind::udp, "0.0.0.0:10110"}},
      {"udp://127.0.0.1:10110", {SourceKind::udp, "127.0.0.1:10110"}},
      {"udp://[::1]:10110", {SourceKind::udp, "[::1]:10110"}},
      {"udp:", {SourceKind::serial, "udp:"}},
      {"udp://", {SourceKind::serial, "udp://"}},
      {"tcp://192.168.1.5:2000", {SourceKind::tcp, "192.168.1.5:2000"}},
      {"TCP://192.168.1.5:2000", {SourceKind::serial, "TCP://192.168.1.5:2000"}},
      {"/dev/ttyUSB0", {SourceKind::serial, "/dev/ttyUSB0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_source(c.text), c.choice) << c.text;
}

// Every line the simulator gives in its first `ticks` ticks.
std::vector<std::string> simulated_lines(int ticks) {
  nmea::Simulator sim;
  std::vector<std::string> out;
  for (int i = 0; i < ticks; ++i)
    for (auto& l : sim.tick(true, true)) out.push_back(l);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class Acquisition : public ::testing::Test {
 protected:
  LogCapture logs;
  TempDir dir;
  runtime::RuntimePool pool{2};

  AppState state_with(config::ClientConfig config) { return make_test_state(dir, std::move(config)); }

  void shutdown(TaskSet& set) {
    auto done = runtime::spawn_session(pool.executor(), [&set]() { return set.shutdown(); });
    ASSERT_TRUE(wait_until([&] { return done->is_finished(); }));
    EXPECT_TRUE(set.tasks().empty());
  }
};

TEST_F(Acquisition, SimulationMovesTheOwnShipAndShowsThreeAisTracks) {
  config::ClientConfig config = test_config();
  config.gps_source = "  simulation ";
  config.ais_source = "simulation";
  config.record_nmea = true;
  AppState state = state_with(config);
  const auto start = find_track(state, "OWN-CLI-abc123")->position;

  TaskSet set = run_acquisition(state, pool.executor());
  // One simulator and the line processor: nothing else.
  EXPECT_EQ(set.tasks().size(), 2u);
  const char* const ids[] = {"AIS-227006140", "AIS-228123000", "AIS-227778900"};
  ASSERT_TRUE(wait_until([&] {
    auto own = find_track(state, "OWN-CLI-abc123");
    if (!own || own->position == start || own->trail.size() < 2) return false;
    for (auto id : ids)
      if (!find_track(state, id)) return false;
    auto s = state.sensor_status->get();
    return s.last_gps && s.last_ais;
  }, 3000ms));
  auto own = find_track(state, "OWN-CLI-abc123");
  EXPECT_EQ(own->position.speed_knots, 12.0);
  EXPECT_EQ(own->position.course_deg, 250.0);
  EXPECT_EQ(own->track_type, model::TrackKind::ownship);
  for (auto id : ids) EXPECT_EQ(find_track(state, id)->track_type, model::TrackKind::ais);

  auto recording = state.sensor_status->get().recording;
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->parent_path(), dir.path() / "recordings");
  EXPECT_EQ(recording->extension(), ".nmea");
  EXPECT_EQ(mode_of(*recording), 0600u);
  EXPECT_EQ(logs.count("INFO brelmor_client::acquisition: Enregistrement NMEA : " + recording->string()), 1u);
  // The simulator hands a tick's lines over one at a time, and the wait
  // above can end once the second tick's first line is in: the recording
  // is given the rest of that tick before the end.
  EXPECT_TRUE(wait_until([&] { return lines_of(read_file(*recording)).size() >= 8u; }));
  shutdown(set);

  // The recording holds the simulator's lines, in order, whole.
  auto recorded = lines_of(read_file(*recording));
  ASSERT_GE(recorded.size(), 8u);
  auto expected = simulated_lines(static_cast<int>(recorded.size() / 4) + 1);
  expected.resize(recorded.size());
  EXPECT_EQ(recorded, expected);
  EXPECT_TRUE(read_file(*recording).ends_with("\n"));
}

TEST_F(Acquisition, RecordingOffClearsThePathAndNoSourceEndsTheProcessor) {
  AppState state = state_with(test_config());
  state.sensor_status->write([](SensorStatus& s) { s.recording = "/old/path.nmea"; });
  TaskSet set = run_acquisition(state, pool.executor());
  EXPECT_EQ(set.tasks().size(), 1u);
  EXPECT_FALSE(state.sensor_status->get().recording);
  // With no source, the channel has no sender and the processor ends at once.
  ASSERT_TRUE(wait_until([&] { return set.tasks()[0]->is_finished(); }));
  EXPECT_FALSE(set.tasks()[0]->error());
  shutdown(set);
}

TEST_F(Acquisition, ARecordingThatCannotBeCreatedIsReportedAndTheRunGoesOn) {
  write_file(dir / "recordings", "a file where the folder should be");
  config::ClientConfig config = test_config();
  config.record_nmea = true;
  config.gps_source = "simulation";
  AppState state = state_with(config);
  TaskSet set = run_acquisition(state, pool.executor());
  // The file is made off the runtime's threads: the warning comes once the
  // attempt is over, and the lines flow after it.
  const std::string warning =
      "WARN brelmor_client::acquisition: Enregistrement NMEA impossible (" + (dir / "recordings").string() + "/";
  ASSERT_TRUE(wait_until([&] { return logs.count(warning) > 0; }));
  ASSERT_TRUE(wait_until([&] { return state.sensor_status->get().last_gps.has_value(); }));
  EXPECT_EQ(logs.count(warning), 1u);
  EXPECT_FALSE(state.sensor_status->get().recording);
  shutdown(set);
}

TEST_F(Acquisition, EachDistinctSourceRunsOnce) {
  struct Case {
    const char* gps;
    const char* ais;
    std::size_t tasks;  // the line processor included
  };
  const std::string replay = "replay:" + (dir / "absent.nmea").string();
  const Case cases[] = {
      {"simulation", "simulation", 2},
      {"simulation", "none", 2},
      {"udp:0", "udp:0", 2},
      {replay.c_str(), replay.c_str(), 2},
      {"simulation", replay.c_str(), 3},
      {"udp:0", "udp://0", 3},
      {" ", "none", 1},
  };
  for (const auto& c : cases) {
    config::ClientConfig config = test_config();
    config.gps_source = c.gps;
    config.ais_source = c.ais;
    AppState state = state_with(config);
    TaskSet set = run_acquisition(state, pool.executor());
    EXPECT_EQ(set.tasks().size(), c.tasks) << c.gps << " / " << c.ais;
    shutdown(set);
  }
}

TEST_F(Acquisition, SameSerialDeviceForBothSourcesOpensItOnceAtTheGpsSpeed) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string dev = ::ptsname(master);
  config::ClientConfig config = test_config();
  config.gps_source = dev;
  config.ais_source = dev;
  AppState state = state_with(config);
  TaskSet set = run_acquisition(state, pool.executor());
  EXPECT_EQ(set.tasks().size(), 2u);
  ASSERT_TRUE(wait_until([&] { return logs.count("Acquisition NMEA démarrée sur " + dev + " (4800 bauds)"); }));
  // RMC lines typed on the other end move the own ship.
  const std::string rmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
  (void)!::write(master, rmc.data(), rmc.size());
  ASSERT_TRUE(wait_until([&] {
    auto own = find_track(state, "OWN-CLI-abc123");
    return own && std::abs(own->position.latitude - 48.1173) < 1e-3;
  }));
  EXPECT_TRUE(state.sensor_status->get().last_gps);
  EXPECT_EQ(logs.count("Acquisition NMEA démarrée sur"), 1u);
  shutdown(set);
  ::close(master);
}

TEST_F(Acquisition, ASettingsChangeRestartsFromTheNewSettings) {
  config::ClientConfig config = test_config();
  config.gps_source = "simulation";
  AppState state = state_with(config);
  const uint16_t port = [] {
    // A free UDP port for the second run; bound by the first run's
    // replacement only after the first run has let go of everything.
    boost::asio::io_context ctx;
    boost::asio::ip::udp::socket s(ctx, boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    return s.local_endpoint().port();
  }();
  auto supervisor = runtime::spawn_session(pool.executor(), [state]() {
    return acquisition_supervisor(state, state.config_changed->subscribe());
  });
  ASSERT_TRUE(wait_until([&] { return state.sensor_status->get().last_gps.has_value(); }));
  EXPECT_EQ(logs.count("Configuration modifiée"), 0u);

  // Two saves in a row, both made while the runtime's two threads are held,
  // so that the supervisor cannot run between them: the first ends the wait,
  // the second brings one further restart, and no more.
  const std::string active = "Acquisition NMEA UDP active sur 127.0.0.1:" + std::to_string(port);
  const std::string restart = "INFO brelmor_client::acquisition: Configuration modifiée : redémarrage de l'acquisition NMEA\n";
  {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::latch held(2);
    for (int i = 0; i < 2; ++i) boost::asio::post(pool.executor(), [&held, gate] {
      held.count_down();
      gate.wait();
    });
    held.wait();
    state.client_config->write([&](config::ClientConfig& c) {
      c.gps_source = "none";
      c.ais_source = "udp://127.0.0.1:" + std::to_string(port);
    });
    state.config_changed->fire();
    state.config_changed->fire();
    release.set_value();
  }
  // Once the second restart is logged, every save has been seen and the run
  // of the first settings, simulator and all, has ended.
  ASSERT_TRUE(wait_until([&] { return logs.count(restart) == 2; }));
  ASSERT_TRUE(wait_until([&] { return logs.count(active) >= 1; }));
  const auto still = find_track(state, "OWN-CLI-abc123");
  ASSERT_TRUE(still);

  // Back to the same port: the old socket is released before the new run
  // binds, and the new run listens after the restart.
  state.client_config->write([&](config::ClientConfig& c) { c.ais_source = "udp:127.0.0.1:" + std::to_string(port); });
  state.config_changed->fire();
  ASSERT_TRUE(wait_until([&] { return logs.count(restart) == 3; }));
  ASSERT_TRUE(wait_until([&] {
    const std::string all = logs.all();
    return all.find(active, all.rfind("Configuration modifiée")) != std::string::npos;
  })) << logs.all();
  EXPECT_EQ(logs.count(restart), 3u);
  // Through those restarts the own ship stayed where the first run left it:
  // nothing of that run moves it any more.
  EXPECT_EQ(find_track(state, "OWN-CLI-abc123")->position, still->position);
  EXPECT_EQ(logs.count("Écoute NMEA UDP impossible"), 0u);
  EXPECT_FALSE(supervisor->is_finished());
  supervisor->cancel();
  ASSERT_TRUE(wait_until([&] { return supervisor->is_finished(); }));
}

TEST(StartedClientAcquisition, SimulationShowsAMovingOwnShipAndThreeAisTracksWithin3s) {
  LogCapture logs;
  TempDir dir;
  config::ClientConfig config = config::default_client_config();
  config.gps_source = "simulation";
  config.ais_source = "simulation";
  config.record_nmea = true;
  config.offline_mode = true;
  ASSERT_TRUE(config::write_client_config_file(config, dir / "brelmor-client.json").ok());
  runtime::RuntimePool pool(2);
  StartOptions options;
  options.secrets = std::make_shared<config::SecretStore>(config::SecretStore::MemoryOnly{});
  auto started = run_start_client(pool, dir / "brelmor-client.json",
                                  {boost::asio::ip::make_address("127.0.0.1"), 0}, options);
  ASSERT_TRUE(started) << started.error().full();
  const AppState& state = started->state;
  const std::string own_id = model::own_ship_track_id(config.client_id);
  const auto start = find_track(state, own_id)->position;
  ASSERT_TRUE(wait_until([&] {
    auto own = find_track(state, own_id);
    auto s = state.sensor_status->get();
    return own && own->position.latitude != start.latitude && find_track(state, "AIS-227006140") &&
           find_track(state, "AIS-228123000") && find_track(state, "AIS-227778900") && s.last_gps && s.last_ais;
  }, 3000ms));
  auto recording = state.sensor_status->get().recording;
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->parent_path(), dir.path() / "recordings");
  // What the recording holds so far is the simulator's output, line for line.
  ASSERT_TRUE(wait_until([&] { return lines_of(read_file(*recording)).size() >= 4; }));
  const std::string text = read_file(*recording);
  auto recorded = lines_of(text);
  if (!text.ends_with("\n")) recorded.pop_back();  // caught in the middle of a write
  auto expected = simulated_lines(static_cast<int>(recorded.size() / 4) + 1);
  expected.resize(recorded.size());
  EXPECT_EQ(recorded, expected);
  pool.stop();
}

}  // namespace
}  // namespace brelmor::client::acquisition
