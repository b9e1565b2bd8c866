// Writing and reading a document of 1,000 tracks with 120-point trails, with
// Boost.JSON's parse and serialize of the same text as the peer. Boost.JSON
// is used here only, as a yardstick; the program never links it.
#include <benchmark/benchmark.h>

#include "bench_lines.h"

#include <boost/json/src.hpp>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brelmor/core/json/read.h"
#include "brelmor/core/json/writer.h"

namespace {

using namespace brelmor;
using namespace brelmor::json;

// Builds one fixed set of tracks and its JSON text, then times four jobs on them: writing,
// reading, and a peer library's parse and serialize. The tracks and the text are function-local
// statics that the benchmarks share, so each job works on the same document and byte rates can be
// compared. The writer is spelled out by hand below, while the reader is driven by field tables;
// both must name the same keys. main builds the text before any timing, runs the benchmarks
// through a reporter that keeps their rates, then prints the figures and two ratios.
enum class Kind { manual, ais, radar, fusion, ownship };

// Stand-ins shaped like the tactical records: a position with optional
// motion, and a track carrying one position and a trail of them.
struct Pos {
  double latitude = 0;
  double longitude = 0;
  DateTime timestamp;
  std::optional<double> speed;
  std::optional<double> course;
  std::optional<double> heading;
};

// Optional members are left out of the text when unset, so the sample holds records of differing
// shapes. kind and position have no such unset state and are written for every track.
struct Track {
  std::string id;
  std::optional<std::string> label;
  std::optional<uint32_t> mmsi;
  Kind kind = Kind::manual;
  Pos position;
  std::vector<Pos> trail;
  std::string source_id;
  DateTime updated_at;
  std::optional<std::string> created_by;
};

}  // namespace

namespace brelmor::json {

// Names stand in enumerator order, because write_tracks uses the enumerator's value as an index
// here: Kind::radar is 2 and gives "radar". Adding or moving an enumerator means changing this
// array in step.
template <>
struct EnumNames<Kind> {
  static constexpr std::array<std::string_view, 5> kNames = {"manual", "ais", "radar", "fusion", "ownship"};
};

template <>
struct RecordReader<Pos> {
  // The table and the spec are static, so they are built on the first call and the returned
  // reference stays good for the rest of the run.
  static const RecordSpec<Pos>& spec() {
    static const Field<Pos> fields[] = {
        BRELMOR_JSON_FIELD(Pos, latitude, Presence::required, false),
        BRELMOR_JSON_FIELD(Pos, longitude, Presence::required, false),
        BRELMOR_JSON_FIELD(Pos, timestamp, Presence::required, false),
        BRELMOR_JSON_FIELD(Pos, speed, Presence::optional, true),
        BRELMOR_JSON_FIELD(Pos, course, Presence::optional, true),
        BRELMOR_JSON_FIELD(Pos, heading, Presence::optional, true),
    };
    static const RecordSpec<Pos> s{"Pos", fields};
    return s;
  }
};

template <>
struct RecordReader<Track> {
  // Keys marked required are the ones write_tracks puts out unconditionally. trail is only
  // defaulted here, though the writer puts it out even when empty.
  static const RecordSpec<Track>& spec() {
    static const Field<Track> fields[] = {
        BRELMOR_JSON_FIELD(Track, id, Presence::required, false),
        BRELMOR_JSON_FIELD(Track, label, Presence::optional, false),
        BRELMOR_JSON_FIELD(Track, mmsi, Presence::optional, false),
        BRELMOR_JSON_FIELD(Track, kind, Presence::required, false),
        BRELMOR_JSON_FIELD(Track, position, Presence::required, false),
        BRELMOR_JSON_FIELD(Track, trail, Presence::defaulted, true),
        BRELMOR_JSON_FIELD(Track, source_id, Presence::required, false),
        BRELMOR_JSON_FIELD(Track, updated_at, Presence::required, false),
        BRELMOR_JSON_FIELD(Track, created_by, Presence::optional, true),
    };
    static const RecordSpec<Track> s{"Track", fields};
    return s;
  }
};

}  // namespace brelmor::json

namespace {

// An unset optional drops its key altogether instead of writing null, which matches the fields
// marked optional in the Pos table. Trail points with an even index therefore carry no heading
// key.
void write_pos(Writer& w, const Pos& p) {
  w.begin_object();
  w.key("latitude");
  w.number(p.latitude);
  w.key("longitude");
  w.number(p.longitude);
  w.key("timestamp");
  w.date(p.timestamp);
  if (p.speed) {
    w.key("speed");
    w.number(*p.speed);
  }
  if (p.course) {
    w.key("course");
    w.number(*p.course);
  }
  if (p.heading) {
    w.key("heading");
    w.number(*p.heading);
  }
  w.end_object();
}

void write_tracks(std::string& out, const std::vector<Track>& tracks) {
  Writer w(out);
  w.begin_array();
  for (const Track& t : tracks) {
    w.begin_object();
    w.key("id");
    w.string(t.id);
    if (t.label) {
      w.key("label");
      w.string(*t.label);
    }
    if (t.mmsi) {
      w.key("mmsi");
      w.integer(*t.mmsi);
    }
    w.key("kind");
    // The cast is used as an index without a range check, so kind must be one of the five
    // enumerators; sample_tracks keeps to that with i % 5.
    w.string(EnumNames<Kind>::kNames[static_cast<size_t>(t.kind)]);
    w.key("position");
    write_pos(w, t.position);
    w.key("trail");
    w.begin_array();
    for (const Pos& p : t.trail) write_pos(w, p);
    w.end_array();
    w.key("source_id");
    w.string(t.source_id);
    w.key("updated_at");
    w.date(t.updated_at);
    if (t.created_by) {
      w.key("created_by");
      w.string(*t.created_by);
    }
    w.end_object();
  }
  w.end_array();
}

// Made once, on the first call, and returned by reference, so later callers pay nothing for it.
const std::vector<Track>& sample_tracks() {
  static const std::vector<Track> tracks = [] {
    std::vector<Track> v;
    // A fixed seed makes the document the same on every run, so figures from different runs
    // describe the same work.
    uint64_t seed = 12345;
    auto next = [&] {
      // A linear congruential step that relies on unsigned 64-bit wrap-around. Shifting right by
      // 11 keeps the top 53 bits, and dividing by 2^53 gives a double from 0 up to but not
      // including 1.
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    const int64_t t0 = 1791115200;
    for (int i = 0; i < 1000; ++i) {
      Track t;
      t.id = "TRK-" + std::to_string(100000 + i);
      // Two tracks in three get a label, with a two-byte UTF-8 letter so that the text is not pure
      // ASCII. The number is joined on separately: digits inside the literal would be read as part
      // of the hex escape.
      if (i % 3) t.label = "Navire \xc3\xa9" + std::to_string(i);
      if (i % 2) t.mmsi = 227000000 + i;
      t.kind = static_cast<Kind>(i % 5);
      // Starting points lie from 43 to 51 degrees of latitude and from -5 to 7 of longitude.
      // Latitude takes its draw first, and changing the order of draws would change the whole
      // document.
      double lat = 43 + 8 * next(), lon = -5 + 12 * next();
      for (int k = 0; k < 120; ++k) {
        Pos p;
        // Each step moves a coordinate by at most 0.005 degrees, so a trail is a random walk with
        // long fractions, not a list of round numbers.
        lat += (next() - 0.5) * 0.01;
        lon += (next() - 0.5) * 0.01;
        p.latitude = lat;
        p.longitude = lon;
        // The second argument cycles through 0, 250, 500 and 750 million. For i = 2 and k = 3 the
        // time is t0 + 14 + 30 seconds, with 750,000,000 as the fraction.
        p.timestamp = *DateTime::from_unix(t0 + i * 7 + k * 10, static_cast<uint32_t>(k % 4) * 250'000'000);
        p.speed = 20 * next();
        p.course = 360 * next();
        // Cutting to int first gives whole headings from 0 to 359, so the text also holds doubles
        // without a fraction.
        if (k % 2) p.heading = static_cast<double>(static_cast<int>(360 * next()));
        t.trail.push_back(p);
      }
      // The current position is a copy of the last trail point, k = 119, so it has a heading too.
      t.position = t.trail.back();
      t.source_id = "CLI-" + std::to_string(i % 7);
      t.updated_at = *DateTime::from_unix(t0 + i, 123'000'000);
      if (i % 4 == 0) t.created_by = "operateur";
      v.push_back(std::move(t));
    }
    return v;
  }();
  return tracks;
}

const std::string& sample_text() {
  static const std::string text = [] {
    std::string s;
    write_tracks(s, sample_tracks());
    return s;
  }();
  return text;
}

void BM_json_write(benchmark::State& state) {
  const auto& tracks = sample_tracks();
  std::string out;
  for (auto _ : state) {
    // Each pass starts from an empty string; the same object is reused from one pass to the next.
    out.clear();
    write_tracks(out, tracks);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sample_text().size()));
}
BENCHMARK(BM_json_write);

void BM_json_read(benchmark::State& state) {
  const std::string& text = sample_text();
  for (auto _ : state) {
    auto r = read_json<std::vector<Track>>(text);
    // The count is checked as well as the result, so a read that stopped early would not pass for
    // a fast one.
    if (!r || r->size() != 1000) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_json_read);

void BM_boost_parse(benchmark::State& state) {
  const std::string& text = sample_text();
  for (auto _ : state) {
    boost::json::value v = boost::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_boost_parse);

void BM_boost_serialize(benchmark::State& state) {
  // Parsed ahead of the loop, so only serialize is timed.
  const boost::json::value v = boost::json::parse(sample_text());
  for (auto _ : state) {
    std::string s = boost::json::serialize(v);
    benchmark::DoNotOptimize(s.data());
  }
  // Counted with the size of our own text, the same measure as in BM_json_write, so the ratio of
  // the two rates is a ratio of times per document.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sample_text().size()));
}
BENCHMARK(BM_boost_serialize);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("document: %zu bytes, 1000 tracks of 120 trail points\n", sample_text().size());
  ByteRates rates;
  benchmark::RunSpecifiedBenchmarks(&rates);
  benchmark::Shutdown();
  auto mb = [&](const char* name) { return rates.mb_s(name); };
  // The names must match the registered functions exactly, since the rates are looked up by them.
  const double write = mb("BM_json_write"), read = mb("BM_json_read");
  const double boost_parse = mb("BM_boost_parse"), boost_serialize = mb("BM_boost_serialize");
  // The console reporter may leave a colour reset at the start of a line.
  std::printf("\n");
  // Only the figures of benchmarks that ran (a filter may leave some out).
  auto line = [](const char* name, double value, const char* unit) {
    if (value > 0) std::printf("BENCH %s %.2f %s\n", name, value, unit);
  };
  line("json_write", write, "MB/s");
  line("json_read", read, "MB/s");
  line("boost_json_parse", boost_parse, "MB/s");
  line("boost_json_serialize", boost_serialize, "MB/s");
  // The test keeps a filtered-out peer from being a divisor. If only our own benchmark was left
  // out, the ratio is 0 and line prints nothing.
  if (boost_parse > 0) line("json_read_vs_boost", read / boost_parse, "ratio");
  if (boost_serialize > 0) line("json_write_vs_boost", write / boost_serialize, "ratio");
  return 0;
}
