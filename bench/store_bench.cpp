// Local store throughput on a real database file: queuing operations and
// storing tracks from 1 and 4 threads (each call is its own committed
// statement, as in the program), and the start-up read of 10,000 stored tracks.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "brelmor/client/store/local_store.h"
#include "brelmor/client/store/outbox.h"
#include "brelmor/client/store/track_rows.h"
#include "brelmor/core/model/track_json.h"

namespace {

using namespace brelmor;
using namespace brelmor::client;

// Measures writes and a bulk read against a store opened in a temporary folder of its own, which
// is removed afterwards. The two write benchmarks share one store among their threads through a
// global pointer that thread 0 sets before the loop and clears after it. The read benchmark owns
// its store, fills it through SQLite directly, then times loading everything back. A reporter
// gathers one figure per benchmark and thread count, and main prints them at the end.
std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brelmor-bench-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer, not a constant
  // string.
  return ::mkdtemp(pattern.data());
}

// dir is declared first, so the folder exists by the time the constructor body opens the store in
// it.
struct BenchStore {
  std::filesystem::path dir = make_temp_dir();
  std::shared_ptr<store::DbPool> pool;
  BenchStore() {
    auto opened = store::open_local_store(dir);
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.error().full().c_str());
      std::abort();
    }
    pool = *opened;
  }
  ~BenchStore() {
    // Lets go of the store before its folder is deleted; the error_code overload then keeps a
    // failed removal from throwing out of a destructor.
    pool.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The id is unique for each n while the coordinates wrap: n = 1500 gives latitude 48.5 and
// longitude -4.6.
model::Track bench_track(int n) {
  model::Track t;
  t.id = "MAN-" + std::to_string(n);
  t.label = "Piste " + std::to_string(n);
  t.position.latitude = 48.0 + (n % 1000) * 0.001;
  t.position.longitude = -4.5 - (n % 700) * 0.001;
  t.position.speed_knots = 7.5;
  t.position.course_deg = 212.0;
  t.updated_at = DateTime::now();
  t.position.timestamp = t.updated_at;
  // Twenty points, each 0.0005 degrees further south; the first equals the current position.
  for (int i = 0; i < 20; ++i) {
    model::Position p = t.position;
    p.latitude -= i * 0.0005;
    t.trail.push_back(p);
  }
  t.source_id = "CLI-abc123";
  return t;
}

// Owned by thread 0. The library holds all threads at the start and at the end of the timed loop,
// so the others may use the pointer inside the loop only: before it the store may not exist yet,
// and after it may be gone.
BenchStore* shared_store = nullptr;

void BM_queue_op(benchmark::State& state) {
  if (state.thread_index() == 0) shared_store = new BenchStore;
  const std::string payload = R"({"type":"send_chat","payload":{"id":"MSG-1","text":"Contact au 210"}})";
  for (auto _ : state) {
    if (auto e = store::queue_op(*shared_store->pool, payload, nullptr); !e.ok())
      state.SkipWithError(e.error().full().c_str());
  }
  // Each thread reports its own count and the library adds them up, so the rate is for all threads
  // together.
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    delete shared_store;
    shared_store = nullptr;
  }
}
// With several threads, time spent waiting for the store or the disk is part of the cost, so rates
// are per second of wall-clock time.
BENCHMARK(BM_queue_op)->Threads(1)->Threads(4)->UseRealTime();

void BM_upsert_track_row(benchmark::State& state) {
  if (state.thread_index() == 0) shared_store = new BenchStore;
  std::vector<model::Track> tracks;
  // The factor of 1000 keeps the threads' ids apart: thread 3 stores MAN-3000 to MAN-3063. From
  // the 65th pass on, a thread comes back to ids it has already stored.
  for (int i = 0; i < 64; ++i) tracks.push_back(bench_track(state.thread_index() * 1000 + i));
  size_t i = 0;
  for (auto _ : state) {
    // Each store carries a moved track, as when the operator edits one.
    model::Track& t = tracks[i++ % tracks.size()];
    t.position.latitude += 1e-6;
    if (auto e = store::upsert_track_row(*shared_store->pool, t); !e.ok())
      state.SkipWithError(e.error().full().c_str());
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    delete shared_store;
    shared_store = nullptr;
  }
}
BENCHMARK(BM_upsert_track_row)->Threads(1)->Threads(4)->UseRealTime();

void BM_startup_load_10k_tracks(benchmark::State& state) {
  BenchStore store;
  {
    // One transaction for the setup: 10,000 separate commits would only
    // measure the disk.
    auto lease = store.pool->acquire_writer();
    // Valid only while the lease is held; the lease ends with this block, before the timed reads
    // begin.
    sqlite3* db = lease->db();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tracks (id, json, updated_at) VALUES (?, ?, ?)", -1, &s, nullptr);
    for (int n = 0; n < 10000; ++n) {
      model::Track t = bench_track(n);
      std::string json = model::track_to_json(t);
      // SQLITE_TRANSIENT makes SQLite copy the text, since t and json go away at the end of each
      // pass. The time below is a literal that outlives the statement, so SQLITE_STATIC is enough.
      sqlite3_bind_text(s, 1, t.id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 2, json.c_str(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 3, "2026-10-04T12:00:00+00:00", -1, SQLITE_STATIC);
      sqlite3_step(s);
      // Makes the prepared statement ready to run again; the next pass replaces all three bound
      // values.
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  for (auto _ : state) {
    auto tracks = store::load_stored_tracks(*store.pool);
    if (!tracks || tracks->size() != 10000) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(tracks);
  }
}
// The unit matters beyond the table: the reporter takes the time in the run's own unit and labels
// it "ms".
BENCHMARK(BM_startup_load_10k_tracks)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table, then collects the figures for the BENCH lines.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  // A map, so the lines come out sorted by name, and a later run with the same key replaces the
  // earlier figure.
  std::map<std::string, std::pair<double, std::string>> figures;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // Keeps failed runs and aggregates such as means out of the figures.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      std::string name = run.run_name.function_name.substr(3);  // drop "BM_"
      // This benchmark sets no item count, so its time is the figure; the others give a rate.
      if (name == "startup_load_10k_tracks") {
        figures[name] = {run.GetAdjustedRealTime(), "ms"};
        continue;
      }
      auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      // The thread count goes into the key so that the two variants do not overwrite each other:
      // queue_op_1thread and queue_op_4threads.
      std::string key = name;
      key += '_';
      key += std::to_string(run.threads);
      key += run.threads == 1 ? "thread" : "threads";
      figures[key] = {it->second.value, "ops/s"};
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A line of its own first: the table may end with a colour reset.
  std::cout << '\n';
  for (const auto& [name, figure] : reporter.figures) {
    // Times get two decimals, while rates are rounded to whole operations.
    std::cout << "BENCH " << name << ' ' << std::fixed << std::setprecision(figure.second == "ms" ? 2 : 0)
              << figure.first << ' ' << figure.second << '\n';
  }
  std::cout.flush();
  benchmark::Shutdown();
  return 0;
}
