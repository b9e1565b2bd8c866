// The COP link's own figures, against the test COP server on 127.0.0.1:
//   outbox_flush_ops          10,000 queued track upserts delivered (ops/s)
//   sync_state_apply_ms       a sync_state of 5,000 tracks with full trails,
//                             decoded and applied into a map of 5,000, store
//                             included (ms)
//   sync_state_write_lock_ms  how long that held the track map's write lock (ms)
//   heartbeat_tick_us         one heartbeat tick with 2,000 own AIS tracks,
//                             messages built and written (µs)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "brelmor/client/app_state.h"
#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/store/local_store.h"
#include "brelmor/client/store/outbox.h"
#include "brelmor/client/sync/apply_updates.h"
#include "brelmor/client/sync/client_message_json.h"
#include "brelmor/client/sync/login.h"
#include "brelmor/client/sync/outbox_flush.h"
#include "brelmor/client/sync/server_message_json.h"
#include "brelmor/client/sync/sync_session.h"
#include "brelmor/core/log.h"
#include "fake_cop_server.h"

namespace {

using namespace brelmor;
using namespace brelmor::client;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;

// Times are offsets from one fixed instant, so runs don't depend on the wall clock: at(200) is 100
// s after at(100).
DateTime at(int64_t s, uint32_t nanos = 0) { return *DateTime::from_unix(1'780'000'000 + s, nanos); }

// Everything follows from the arguments, so the same i and kind give the same id whatever t is;
// sync_state_apply relies on this to update tracks it already holds. Positions form a grid of 500
// per column: i = 1,234 lands at latitude 45.34, longitude -4.8.
model::Track make_track(int i, model::TrackKind kind, const std::string& source, int trail, int64_t t) {
  model::Track tr;
  tr.id = (kind == model::TrackKind::ais ? "AIS-" : "MAN-") + std::to_string(227000000 + i);
  tr.track_type = kind;
  tr.label = "Navire " + std::to_string(i);
  if (kind == model::TrackKind::ais) tr.mmsi = 227000000 + i;
  tr.source_id = source;
  tr.position.latitude = 43.0 + (i % 500) * 0.01;
  tr.position.longitude = -5.0 + (i / 500) * 0.1;
  tr.position.speed_knots = 9.5;
  tr.position.timestamp = at(t);
  // Newest point first: j = 0 is the current position, and each further point is one second older
  // and 0.0001 degree further south.
  for (int j = 0; j < trail; ++j) {
    model::Position p = tr.position;
    p.latitude -= j * 0.0001;
    p.timestamp = at(t - j);
    tr.trail.push_back(p);
  }
  tr.updated_at = at(t);
  return tr;
}

// One client state with its own folder and local store, built afresh for each figure so that none
// inherits another's tracks or queue. Members go in reverse order, so state is destroyed before
// the pool.
struct Bench {
  std::filesystem::path dir;
  runtime::RuntimePool pool{4};
  AppState state;

  explicit Bench(config::ClientConfig config) {
    char pattern[] = "/tmp/brelmor-bench-XXXXXX";
    dir = ::mkdtemp(pattern);
    auto db = store::open_local_store(dir);
    if (!db) throw std::runtime_error(db.error().full());
    state = make_app_state(dir / "brelmor-client.json", dir, std::move(config), {}, *db);
  }
  ~Bench() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Uses the test server's default account, so the login in outbox_flush_ops is one that server
// knows.
config::ClientConfig config_for(const fake_cop::FakeCopServer& server) {
  config::ClientConfig c = config::default_client_config();
  c.client_id = "CLI-0a1b2c";
  c.server_url = server.base_url();
  c.ws_url = server.ws_url();
  c.username = fake_cop::default_account().username;
  c.password = fake_cop::default_account().password;
  return c;
}

// Fills the queue first, then logs in, and times only the flush. Any failure throws, so no figure
// is printed for a partial run.
double outbox_flush_ops() {
  fake_cop::FakeCopServer server;
  Bench b(config_for(server));
  const int n = 10000;
  // Each operation is a manual track with an id of its own and no trail, so the messages are small
  // and no two concern the same track.
  for (int i = 0; i < n; ++i) {
    auto text = sync::client_message_to_json(
        {sync::ClientMessage::TrackUpsert{make_track(i, model::TrackKind::manual, "CLI-0a1b2c", 0, 0)}});
    if (!store::queue_op(*b.state.db_pool, *text, [] {}).ok()) throw std::runtime_error("queue_op");
  }
  auto config = b.state.client_config->get();
  double seconds = 0;
  // The coroutine reaches its captures through this lambda object, so the lambda must stay alive
  // until block_on returns; calling a temporary lambda here would leave them dangling.
  auto run = [&]() -> asio::awaitable<void> {
    auto link = co_await sync::connect_and_login(b.state, config);
    if (!link) throw std::runtime_error(link.error().full());
    // Starts after the connection and login, which are not part of the figure.
    auto start = Clock::now();
    if (auto e = co_await sync::flush_outbox(b.state, *link->link); !e.ok()) throw std::runtime_error(e.error().full());
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  };
  b.pool.block_on(run());
  // 10,000 operations flushed in 0.5 s give 20,000 ops/s.
  return n / seconds;
}

// Builds the map and the encoded message untimed, then times decoding, applying and saving the
// sync time as one span. The lock time is a part of that total, not an addition to it.
void sync_state_apply(double& total_ms, double& lock_ms) {
  Bench b(config::default_client_config());
  // The map holds the same 5,000 tracks, a little older.
  sync::ServerMessage::SyncState s;
  b.state.track_map->write([&](model::TrackMap& map) {
    for (int i = 0; i < 5000; ++i) {
      // Every tenth track is manual: 500 manual and 4,500 AIS.
      auto kind = i % 10 == 0 ? model::TrackKind::manual : model::TrackKind::ais;
      auto t = make_track(i, kind, "CLI-ffffff", 120, 100);
      std::string id = t.id;
      map.emplace(std::move(id), std::move(t));
      // Same id as the track just stored but 100 s later, so the message brings newer data for
      // each track in the map.
      s.tracks.push_back(make_track(i, kind, "CLI-ffffff", 120, 200));
    }
  });
  s.server_time = at(300);
  std::string text;
  // Only the text goes on to the timed part, so encoding it costs the figure nothing. s has been
  // moved from after this.
  sync::write_server_message(text, {std::move(s)});

  // Filled in by apply_track_update through the pointer passed below, and read once block_on has
  // returned.
  std::chrono::nanoseconds held{};
  auto run = [&]() -> asio::awaitable<void> {
    auto start = Clock::now();
    auto decoded = sync::decode_server_message(text);
    if (!decoded) throw std::runtime_error(decoded.error().display());
    // A reference into decoded, which therefore has to outlive both calls below. Only the tracks
    // are moved out of it; server_time is still read afterwards.
    auto& state_msg = std::get<sync::ServerMessage::SyncState>(decoded->kind);
    if (auto e = co_await sync::apply_track_update(b.state, std::move(state_msg.tracks), &held); !e.ok())
      throw std::runtime_error(e.error().full());
    if (auto e = co_await sync::save_last_sync(b.state, state_msg.server_time); !e.ok()) throw std::runtime_error(e.error().full());
    total_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  b.pool.block_on(run());
  lock_ms = std::chrono::duration<double, std::milli>(held).count();
}

// Times building and encoding the messages of a tick; no link is opened. The result is the mean of
// 50 rounds, so 100,000 µs in all would give 2,000.
double heartbeat_tick_us() {
  config::ClientConfig config = config::default_client_config();
  config.client_id = "CLI-0a1b2c";
  Bench b(config);
  b.state.track_map->write([&](model::TrackMap& map) {
    for (int i = 0; i < 2000; ++i) {
      // The source is the same id as config.client_id above, which makes these the client's own
      // tracks.
      auto t = make_track(i, model::TrackKind::ais, "CLI-0a1b2c", 20, 100);
      std::string id = t.id;
      map.emplace(std::move(id), std::move(t));
    }
  });
  const int rounds = 50;
  size_t bytes = 0;
  auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    // Each round passes the same empty last argument, not a result of the round before, so the
    // ticks all start alike.
    auto tick = sync::heartbeat_messages(b.state, config, std::nullopt);
    // Adding up the sizes uses the encoded text, and a total of zero reveals a run that built no
    // messages. The messages are moved from, which is fine as tick is rebuilt each round.
    for (auto& m : tick.messages) bytes += sync::encode_client_message(std::move(m))->text.size();
  }
  auto us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
  if (bytes == 0) std::printf("(nothing sent)\n");
  return us;
}

}  // namespace

// If several names are given the last one wins, and a name that matches no figure prints nothing.
int main(int argc, char** argv) {
  // One figure alone when named ("outbox_flush_ops", "sync_state_apply_ms",
  // "heartbeat_tick_us"); Google Benchmark's flags given by the runner are
  // passed over.
  std::string only;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') only = argv[i];
  auto wanted = [&](std::string_view name) { return only.empty() || only == name; };
  log::Config quiet;
  quiet.filter = *log::Filter::parse("");
  log::install(quiet);
  if (wanted("outbox_flush_ops")) std::printf("BENCH outbox_flush_ops %.0f ops/s\n", outbox_flush_ops());
  // Both sync_state figures come from the same run, so they can be compared with each other and
  // are selected together under the first name.
  if (wanted("sync_state_apply_ms")) {
    double total_ms = 0, lock_ms = 0;
    sync_state_apply(total_ms, lock_ms);
    std::printf("BENCH sync_state_apply_ms %.1f ms\n", total_ms);
    std::printf("BENCH sync_state_write_lock_ms %.2f ms\n", lock_ms);
  }
  if (wanted("heartbeat_tick_us")) std::printf("BENCH heartbeat_tick_us %.0f us\n", heartbeat_tick_us());
  return 0;
}
