// Decoding a large sync_state frame: 5,000 tracks with full 120-point
// trails, 200 units and 500 chat messages, with "type" before "payload"
// (read in place) and after it (buffered first).
// Prints "BENCH sync_state_read_type_first …" and "BENCH sync_state_read_payload_first …".
#include <benchmark/benchmark.h>

#include "bench_lines.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "brelmor/client/sync/server_message_json.h"

namespace {

using namespace brelmor;
using brelmor::client::sync::ServerMessage;

// The result of from_unix is dereferenced unchecked, so callers must keep nanos under one second;
// the largest passed here is 750,000,000.
DateTime at(int64_t seconds, uint32_t nanos = 0) { return *DateTime::from_unix(1'780'000'000 + seconds, nanos); }

// Spreads tracks over a grid by i and steps j along the trail: i = 1234, j = 0 gives latitude 43 +
// 234 * 0.01 = 45.34 and longitude -5 + 2 * 0.1 = -4.8.
model::Position position(int i, int j) {
  model::Position p;
  p.latitude = 43.0 + (i % 500) * 0.01 + j * 0.0001;
  p.longitude = -5.0 + (i / 500) * 0.1 - j * 0.00013;
  // Speed is set on even j and course on multiples of 3, so the trail mixes points with both (j =
  // 6), one (j = 2) or neither (j = 1).
  if (j % 2 == 0) p.speed_knots = 8.5 + (i % 17) * 0.5;
  if (j % 3 == 0) p.course_deg = (i * 7 + j) % 360;
  p.timestamp = at(i + j * 10, (j % 4) * 250'000'000);
  return p;
}

ServerMessage sync_state() {
  ServerMessage::SyncState s;
  s.tracks.resize(5000);
  for (int i = 0; i < 5000; ++i) {
    model::Track& t = s.tracks[i];
    t.id = "AIS-" + std::to_string(227000000 + i);
    t.track_type = i % 10 == 0 ? model::TrackKind::manual : model::TrackKind::ais;
    t.classification = static_cast<model::Affiliation>(i % 5);
    t.label = "Navire " + std::to_string(i);
    if (i % 2) t.callsign = "FX" + std::to_string(1000 + i);
    t.mmsi = 227000000 + i;
    t.vessel_type = "Cargo";
    // Index 120 follows the trail's last point, 119, so the current position is ten seconds newer
    // than the trail.
    t.position = position(i, 120);
    t.trail.reserve(120);
    for (int j = 0; j < 120; ++j) t.trail.push_back(position(i, j));
    t.source_id = "srv";
    t.updated_at = at(i);
  }
  s.clients.resize(200);
  for (int i = 0; i < 200; ++i) {
    mission::ClientDevice& d = s.clients[i];
    d.id = "CLI-" + std::to_string(100000 + i);
    d.callsign = "PATROUILLE " + std::to_string(i);
    d.status = static_cast<mission::DeviceStatus>(i % 3);
    d.battery_percent = static_cast<uint8_t>(i % 101);
    d.gps_fix = i % 2;
    d.ais_active = i % 3;
    d.last_position = position(i, 0);
    d.last_seen = at(i);
    d.ip_address = "10.0.0." + std::to_string(i);
  }
  s.recent_messages.resize(500);
  for (int i = 0; i < 500; ++i) {
    model::ChatMessage& m = s.recent_messages[i];
    m.id = "MSG-" + std::to_string(i);
    // The modulo keeps every sender among the 200 clients above: message 450 comes from client 50.
    m.sender_id = "CLI-" + std::to_string(100000 + i % 200);
    m.sender_callsign = "PATROUILLE " + std::to_string(i % 200);
    m.channel = "GENERAL";
    // The quotes must be escaped in JSON and the accents and dash take several UTF-8 bytes, so the
    // reader meets more than plain ASCII.
    m.text = "Contact au 270, distance 4 nautiques, route \"nord\" — à surveiller";
    if (i % 5 == 0) m.position_ref = position(i, 1);
    m.priority = static_cast<model::ChatPriority>(i % 3);
    m.created_at = at(i);
  }
  s.server_time = at(6000);
  return {std::move(s)};
}

// Built at the first call and then shared, so both benchmarks encode the same content.
const ServerMessage& message() {
  static const ServerMessage m = sync_state();
  return m;
}

void read_frame(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto m = client::sync::decode_server_message(text);
    if (!m) {
      // SkipWithError does not leave the loop by itself, hence the return.
      state.SkipWithError(m.error().display().c_str());
      return;
    }
    // The decoded message is destroyed at the end of each pass, so the time includes freeing it.
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}

void sync_state_read_type_first(benchmark::State& state) {
  // The library may call this function several times to settle the iteration count; the static
  // encodes the frame once, outside the timed loop.
  static const std::string text = [] {
    std::string out;
    client::sync::write_server_message(out, message());
    return out;
  }();
  read_frame(state, text);
}

void sync_state_read_payload_first(benchmark::State& state) {
  static const std::string text = [] {
    std::string out;
    client::sync::write_server_message_payload_first(out, message());
    return out;
  }();
  read_frame(state, text);
}

BENCHMARK(sync_state_read_type_first)->Unit(benchmark::kMillisecond);
BENCHMARK(sync_state_read_payload_first)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BenchLines reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
