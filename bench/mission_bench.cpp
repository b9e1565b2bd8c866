// Reading speed of a full mission as the server sends it: 200 waypoints, a
// tide table, a crew of 12, a briefing and a debrief, read straight from the
// text and through a BufferedValue.
#include <benchmark/benchmark.h>

#include "bench_lines.h"

#include <cstdio>
#include <map>
#include <string>

#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/text_reader.h"
#include "brelmor/core/mission/mission.h"
#include "brelmor/core/mission/mission_writer.h"

namespace {

using namespace brelmor;
using namespace brelmor::mission;
using brelmor::model::TacticalZone;
using brelmor::model::ZoneShape;

// Builds one large mission in memory, writes it to JSON once, and times two ways of turning that
// text back into a mission. Every time in it is an offset in seconds from one fixed instant,
// negative for what came before the scheduled start, so the document does not change between runs.
// The direct path reads from a text reader; the other first builds a buffered value and then
// converts it. Both get the same text and the same fixed clock, and their byte rates are kept by
// the reporter for the closing lines.
DateTime at(int64_t seconds) { return *DateTime::from_unix(1772348400 + seconds); }

Mission full_mission() {
  Mission m;
  m.id = "MSN-2026-0311";
  m.unit_id = "UNIT-SNSM-29";
  m.title = "Surveillance des pêches — Iroise nord";
  m.scheduled_at = at(0);
  m.time_zone = "A";
  m.declination_deg = -1.8;
  m.fuel_lph = 95.5;
  // The differing strides give waypoints of mixed shape: 40 have landmarks, 67 have observations,
  // 29 a course override and 19 a distance override. Only the first, "DEP", has them all.
  for (int i = 0; i < 200; ++i) {
    MissionWaypoint p;
    p.name = i == 0 ? "DEP" : "WP" + std::to_string(i);
    p.latitude = 48.2 + i * 0.0037;
    p.longitude = -4.95 + i * 0.0041;
    if (i % 5 == 0) p.landmark_ids = {"LM-" + std::to_string(i), "LM-PHARE-KERMORVAN"};
    p.observations = i % 3 == 0 ? "Passer à 0,5 M de la bouée, veille VHF 16" : "";
    if (i % 7 == 0) p.course_override = 275.5;
    if (i % 11 == 0) p.distance_override = 3.25;
    m.waypoints.push_back(std::move(p));
  }
  m.tide.port = "Brest";
  m.tide.coefficient = "95";
  for (int i = 0; i < 8; ++i) {
    // Entries alternate between the two prefixes: i = 3 gives "BM 9H12" with a height of 3.3.
    m.tide.entries.push_back({(i % 2 ? "BM " : "PM ") + std::to_string(6 + i) + "H12", 1.2 + i * 0.7});
  }
  m.notes = "Contrôle des zones de cantonnement ; rendez-vous avec le patrouilleur à 10h.";
  m.status = MissionStatus::sent;
  m.created_by = "cdt.leroux";
  m.created_at = at(-86400);
  m.updated_at = at(-3600);
  m.sent_at = at(-1800);
  TacticalZone z;
  z.id = "ZONE-7K2M9QX";
  z.name = "Iroise nord";
  z.zone_type = "mission";
  z.shape = ZoneShape::polygon;
  // Points are longitude first, unlike the waypoints' separate fields, and the last repeats the
  // first to close the ring. The debrief's route below uses the same order.
  z.points = {{-4.95, 48.2}, {-4.1, 48.2}, {-4.1, 48.95}, {-4.95, 48.95}, {-4.95, 48.2}};
  z.created_at = at(-86400);
  m.zone = z;
  for (int i = 0; i < 12; ++i) {
    m.crew.push_back({"Équipier " + std::to_string(i + 1), i == 0 ? "Patron" : "Matelot"});
  }
  MissionBriefing b;
  b.captured_at = at(-7200);
  b.source = "Météo-France / AIS";
  b.wind_speed_kts = 14;
  b.wind_direction_deg = 250;
  b.wind_gusts_kts = 22;
  b.beaufort = 4;
  b.beaufort_label = "Jolie brise";
  b.wave_height_m = 1.4;
  b.swell_height_m = 2.2;
  b.swell_direction_deg = 270;
  b.swell_period_s = 10;
  b.douglas_degree = 3;
  b.sea_state_label = "Agitée";
  b.current_speed_kts = 1.8;
  b.current_direction_deg = 95;
  b.air_temperature_c = 11.5;
  b.pressure_hpa = 1013.2;
  b.ais_vessels = 37;
  m.briefing = b;
  MissionDebrief d;
  d.started_at = at(0);
  d.ended_at = at(5 * 3600);
  d.report = "Mission conduite sans incident ; trois navires contrôlés, un procès-verbal.";
  d.fuel_used_l = 410;
  d.distance_nm = 46.3;
  for (int i = 0; i < 60; ++i) d.route.push_back({-4.95 + i * 0.01, 48.2 + i * 0.009});
  for (int i = 0; i < 6; ++i) {
    // Ids run on from AIS-227006760, a minute apart from one hour after the start: i = 2 gives
    // AIS-227006762 at 3,720 seconds.
    d.contacts.push_back({"AIS-22700" + std::to_string(6760 + i), "PATRON " + std::to_string(i), "vessel",
                          "neutral", at(3600 + i * 60)});
  }
  m.debrief = d;
  return m;
}

// Written on the first call and kept until the program ends. Each benchmark calls this before its
// loop, so neither building nor writing the mission is timed.
const std::string& document() {
  static const std::string doc = [] {
    std::string out;
    write_mission_json(out, full_mission());
    return out;
  }();
  return doc;
}

// Returns the scheduled instant whenever it is asked, so nothing read depends on the time of the
// run.
const Clock kFixedClock = [] { return at(0); };

void BM_mission_read(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    // A new reader for each pass, so that every one starts at the beginning of the text.
    json::TextReader r(doc);
    auto m = deserialize_mission_stream(r, kFixedClock);
    if (!m) state.SkipWithError(m.error().display().c_str());
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_mission_read);

void BM_mission_read_buffered(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    // Building the buffered value belongs to the timed work, and it has to be made afresh each
    // time because the conversion below is given it by move.
    auto v = json::parse_buffered(doc);
    if (!v) {
      state.SkipWithError(v.error().display().c_str());
      // Leaves the loop at once: on failure there is no value to dereference below.
      break;
    }
    auto m = deserialize_mission_content(std::move(*v), kFixedClock);
    if (!m) state.SkipWithError(m.error().display().c_str());
    benchmark::DoNotOptimize(m);
  }
  // Counts the text once per pass although the data is handled twice, which makes the rate
  // directly comparable with the direct read.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_mission_read_buffered);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ByteRates reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("mission document: %zu bytes\n", document().size());
  // Pairs each registered name, used to look up the rate, with the name to print. A benchmark left
  // out by a filter has no positive rate and gets no line.
  const std::pair<const char*, const char*> names[] = {{"BM_mission_read", "mission_read"},
                                                       {"BM_mission_read_buffered", "mission_read_buffered"}};
  for (const auto& [bench, name] : names)
    if (reporter.mb_s(bench) > 0) std::printf("BENCH %s %.1f MB/s\n", name, reporter.mb_s(bench));
  return 0;
}
