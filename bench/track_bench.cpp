// Throughput of the track JSON writer and reader, and the cost of one merge.
// Prints "BENCH track_write …", "BENCH track_read …" and "BENCH track_merge …".
#include <benchmark/benchmark.h>

#include "bench_lines.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "brelmor/core/model/track_json.h"
#include "brelmor/core/model/track_merge.h"

namespace {

using namespace brelmor;
using namespace brelmor::model;

DateTime at(int64_t seconds, uint32_t nanos = 0) { return *DateTime::from_unix(1791108000 + seconds, nanos); }

// Heading is set on every third index only, and consecutive indexes lie ten seconds apart, plus a
// fraction of 0 to 0.75 s.
Position position(int i) {
  Position p;
  p.latitude = 48.0 + i * 0.000137;
  p.longitude = -4.5 - i * 0.000211;
  p.speed_knots = 11.3 + (i % 7) * 0.1;
  p.course_deg = 251.3;
  if (i % 3 == 0) p.heading_deg = 250.0 + i % 10;
  p.timestamp = at(i * 10, static_cast<uint32_t>(i % 4) * 250000000);
  return p;
}

Track sample_track(int n, int trail_offset = 0, size_t photos = 0) {
  Track t;
  t.id = "AIS-" + std::to_string(227000000 + n);
  t.track_type = TrackKind::ais;
  t.classification = Affiliation::neutral;
  t.label = "NAVIRE " + std::to_string(n);
  t.callsign = "FABC";
  t.mmsi = 227000000u + static_cast<uint32_t>(n);
  t.vessel_type = "Cargo";
  // Every other index is used, so offsets 0 and 1 give interleaved trails (0, 2 … 238 and 1, 3 …
  // 239) with no timestamp in common.
  for (int i = 0; i < 120; ++i) t.trail.push_back(position(i * 2 + trail_offset));
  t.position = position(1000);
  // The literal is split after \xAA because a hex escape takes every hex digit that follows, and
  // the "c" of "che" is one.
  t.remarks = "P\xC3\xAA" "che \"c\xC3\xB4ti\xC3\xA8re\"";
  t.nationality = "FRA";
  t.source_id = "CLI-0a1b2c";
  t.created_by = "alice";
  for (size_t i = 0; i < photos; ++i)
    t.photos.push_back(TrackPhoto{"PH-" + std::to_string(i + static_cast<size_t>(trail_offset) * 25), "bob", at(0)});
  t.updated_at = at(10000 + trail_offset, 1);
  return t;
}

const std::vector<Track>& fleet() {
  static const std::vector<Track> tracks = [] {
    std::vector<Track> v;
    for (int n = 0; n < 1000; ++n) v.push_back(sample_track(n));
    return v;
  }();
  return tracks;
}

void track_write(benchmark::State& state) {
  const auto& tracks = fleet();
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    // Reset on each pass so that it ends as the size of one pass, which is multiplied by the
    // iteration count below.
    bytes = 0;
    for (const Track& t : tracks) {
      // Clearing keeps the string's storage, so later tracks seldom pay for an allocation.
      out.clear();
      write_track_json(out, t);
      bytes += out.size();
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void track_read(benchmark::State& state) {
  // The texts are written before the timed loop, so only reading them is measured.
  std::vector<std::string> texts;
  size_t bytes = 0;
  for (const Track& t : fleet()) {
    texts.push_back(track_to_json(t));
    bytes += texts.back().size();
  }
  for (auto _ : state) {
    for (const std::string& text : texts) {
      auto r = deserialize_track_json(text);
      if (!r) state.SkipWithError("a written track did not read back");
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

// One operation: copy the target (the merge works in place) and merge.
void track_merge(benchmark::State& state) {
  const Track target = sample_track(1, 0, 50);
  // Same n, so the same id as the target, but updated one second later, with interleaved trail
  // points and half of the photo ids in common.
  const Track source = sample_track(1, 1, 50);
  for (auto _ : state) {
    // Without a fresh copy, every pass after the first would merge into a track that already holds
    // the source's data.
    Track t = target;
    merge_tracks(t, source);
    benchmark::DoNotOptimize(t);
  }
}

BENCHMARK(track_write)->Unit(benchmark::kMillisecond);
BENCHMARK(track_read)->Unit(benchmark::kMillisecond);
// One iteration is a single merge, while the two above go through all 1,000 tracks, hence the
// smaller unit.
BENCHMARK(track_merge)->Unit(benchmark::kNanosecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BenchLines reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
