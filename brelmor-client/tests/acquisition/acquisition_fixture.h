// Helpers for the acquisition's tests: a real shared state with the own
// ship in its map, a captured log and a runtime.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brelmor/client/app_state.h"
#include "brelmor/client/acquisition/line_channel.h"
#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/runtime/session.h"
#include "brelmor/core/log.h"
#include "brelmor/core/model/track.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace brelmor::client::acquisition::testing {

// Collects every log line for the life of the object.
class LogCapture {
 public:
  // Captured lines live in statics because the sink is a plain function with no object to write
  // to. Two captures alive at once would therefore share one list, and a new one empties it so
  // that lines from an earlier test are not counted.
  LogCapture() {
    {
      // The lock is let go before the new configuration is installed: sink() takes the same
      // non-recursive mutex, so a line logged during the install would otherwise block for good.
      std::lock_guard lock(mu());
      lines().clear();
    }
    log::Config config;
    config.filter = *log::Filter::parse("debug");
    config.colour = false;
    config.sink = &sink;
    log::install(config);
  }
  ~LogCapture() { log::install(log::config_from_env()); }

  // Lines holding `text`.
  std::vector<std::string> matching(const std::string& text) const {
    std::lock_guard lock(mu());
    std::vector<std::string> out;
    for (const auto& l : lines())
      if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
  }
  // Counts lines, not occurrences: a line holding `text` twice counts once.
  std::size_t count(const std::string& text) const { return matching(text).size(); }
  std::string all() const {
    std::lock_guard lock(mu());
    std::string s;
    for (const auto& l : lines()) s += l;
    return s;
  }

 private:
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> v;
    return v;
  }
  static void sink(std::string_view line) {
    std::lock_guard lock(mu());
    lines().emplace_back(line);
  }
};

using client::testing::wait_until;

inline model::Track own_ship(const std::string& client_id) {
  model::Track t;
  t.id = model::own_ship_track_id(client_id);
  t.track_type = model::TrackKind::ownship;
  t.classification = model::Affiliation::friendly;
  t.label = "NAVIRE";
  t.position.latitude = 48.0;
  t.position.longitude = -4.0;
  t.source_id = client_id;
  return t;
}

inline config::ClientConfig test_config() {
  config::ClientConfig c;
  c.client_id = "CLI-abc123";
  c.gps_source = "none";
  c.ais_source = "none";
  c.gps_baudrate = 4800;
  c.ais_baudrate = 38400;
  return c;
}

// A shared state whose data directory is `dir`, with the own ship in the map.
inline AppState make_test_state(const client::testing::TempDir& dir, config::ClientConfig config = test_config()) {
  // The own ship is built before the configuration is moved into the state, since its id comes
  // from `config.client_id`.
  model::TrackMap map;
  auto own = own_ship(config.client_id);
  map.emplace(own.id, own);
  return make_app_state(dir / "brelmor-client.json", dir.path(), std::move(config), std::move(map), nullptr);
}

// Hands back a copy taken inside the read, so the result stays usable after later writes to the
// map. An unknown id gives nullopt.
inline std::optional<model::Track> find_track(const AppState& state, const std::string& id) {
  return state.track_map->read([&](const model::TrackMap& m) -> std::optional<model::Track> {
    auto* t = model::track_map_find(m, id);
    if (!t) return std::nullopt;
    return *t;
  });
}

// Receives a channel's lines on the runtime into a list the test can poll.
class Collector {
 public:
  // The coroutine writes to this object through `this`, so the collector must stay in place while
  // the session runs, and the pool must outlive it.
  Collector(runtime::RuntimePool& pool, LineReceiver rx) {
    auto shared_rx = std::make_shared<LineReceiver>(std::move(rx));
    session_ = runtime::spawn_session(pool.executor(), [this, shared_rx]() -> boost::asio::awaitable<void> {
      while (auto line = co_await shared_rx->receive()) {
        // Taken after the await and let go before the next one. The pool may resume the coroutine
        // on another thread, and a std::mutex has to be unlocked by the thread that locked it.
        std::lock_guard lock(mu_);
        lines_.push_back(std::move(*line));
        times_.push_back(std::chrono::steady_clock::now());
      }
      // Set only once the loop has seen the end of the channel, so a true ended() means that the
      // last line is already in the list.
      ended_ = true;
    });
  }
  // Cancelling only asks the coroutine to stop. The wait keeps the mutex and the lists alive until
  // it has let go of them.
  ~Collector() {
    session_->cancel();
    wait_until([&] { return session_->is_finished(); });
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::vector<std::chrono::steady_clock::time_point> times() const {
    std::lock_guard lock(mu_);
    return times_;
  }
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return lines_.size();
  }
  bool ended() const { return ended_; }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<std::chrono::steady_clock::time_point> times_;
  std::atomic<bool> ended_{false};
  std::shared_ptr<runtime::Session> session_;
};

}  // namespace brelmor::client::acquisition::testing
