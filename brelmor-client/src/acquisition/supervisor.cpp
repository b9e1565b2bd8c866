#include "brelmor/client/acquisition/supervisor.h"

#include <algorithm>
#include <optional>

#include <boost/asio/this_coro.hpp>

#include "brelmor/client/acquisition/line_channel.h"
#include "brelmor/client/acquisition/line_processor.h"
#include "brelmor/client/acquisition/recording.h"
#include "brelmor/client/acquisition/sources.h"
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/core/log.h"
#include "brelmor/core/white_space.h"

namespace brelmor::client::acquisition {

namespace asio = boost::asio;

SourceChoice classify_source(std::string_view t) {
  if (t.empty() || t == "none") return {SourceKind::off, {}};
  if (t == "simulation") return {SourceKind::simulation, {}};
  if (t.starts_with("replay:")) return {SourceKind::replay, std::string(t.substr(7))};
  std::optional<std::string_view> udp_rest;
  if (t.starts_with("udp://")) {
    udp_rest = t.substr(6);
  } else if (t.starts_with("udp:")) {
    udp_rest = t.substr(4);
  }
  if (udp_rest) {
    std::string_view rest = trim_white_space(*udp_rest);
    if (!rest.empty()) {
      if (rest.find(':') != std::string_view::npos) return {SourceKind::udp, std::string(rest)};
      return {SourceKind::udp, "0.0.0.0:" + std::string(rest)};
    }
  }
  if (t.starts_with("tcp://")) return {SourceKind::tcp, std::string(t.substr(6))};
  return {SourceKind::serial, std::string(t)};
}

asio::awaitable<void> TaskSet::shutdown() {
  for (auto& t : tasks_) t->cancel();
  for (auto& t : tasks_) co_await t->finished();
  tasks_.clear();
}

namespace {

std::shared_ptr<runtime::Session> start(const asio::any_io_executor& ex, std::function<asio::awaitable<void>()> task) {
  return runtime::spawn_session(ex, std::move(task), "acquisition");
}

// Creates the run's recording (when asked) off the runtime's threads, then
// hands every line to the processor. The sources' lines wait in the channel
// meanwhile, so the recording misses none of them.
asio::awaitable<void> record_and_process(AppState state, LineReceiver lines,
                                         std::optional<std::filesystem::path> record_to) {
  std::optional<RecordingFile> recording;
  if (record_to) {
    auto create = [path = *record_to] { return create_recording(path); };
    auto file = co_await runtime::run_blocking(create);
    if (file) {
      log::info(kAcquisitionTarget, "Enregistrement NMEA : " + file->path().string());
      recording.emplace(std::move(*file));
      state.sensor_status->write([&](SensorStatus& s) { s.recording = recording->path(); });
    } else {
      log::warn(kAcquisitionTarget,
                "Enregistrement NMEA impossible (" + record_to->string() + ") : " + file.error().message());
    }
  }
  co_await process_nmea_lines(std::move(state), std::move(lines), std::move(recording));
}

}  // namespace

TaskSet run_acquisition(const AppState& state, const asio::any_io_executor& ex) {
  const config::ClientConfig config = state.client_config->get();
  LineChannel channel = make_line_channel(kLineChannelCapacity);
  TaskSet set;

  const std::string gps(trim_white_space(config.gps_source));
  const std::string ais(trim_white_space(config.ais_source));
  const bool gps_sim = gps == "simulation";
  const bool ais_sim = ais == "simulation";
  if (gps_sim || ais_sim) {
    set.add(start(ex, [lines = channel.sender, gps_sim, ais_sim]() { return run_simulator(lines, gps_sim, ais_sim); }));
  }

  std::vector<std::string> started;
  const std::pair<const std::string*, uint32_t> sources[] = {{&gps, config.gps_baudrate}, {&ais, config.ais_baudrate}};
  for (const auto& [text, baud] : sources) {
    SourceChoice choice = classify_source(*text);
    if (choice.kind == SourceKind::off || choice.kind == SourceKind::simulation) continue;
    if (std::find(started.begin(), started.end(), *text) != started.end()) continue;
    started.push_back(*text);
    LineSender lines = channel.sender;
    std::string arg = std::move(choice.argument);
    switch (choice.kind) {
      case SourceKind::replay:
        set.add(start(ex, [arg, lines] { return replay_nmea_file(arg, lines); }));
        break;
      case SourceKind::udp:
        set.add(start(ex, [arg, lines] { return read_udp_source(arg, lines); }));
        break;
      case SourceKind::tcp:
        set.add(start(ex, [arg, lines] { return read_tcp_source(arg, lines); }));
        break;
      case SourceKind::serial: {
        uint32_t speed = baud;
        set.add(start(ex, [arg, speed, lines] { return read_serial_source(arg, speed, lines); }));
        break;
      }
      case SourceKind::off:
      case SourceKind::simulation:
        break;
    }
  }
  // The channel closes once the last source lets go of it.
  channel.sender.reset();

  // The run's recording is shown once its file exists; until then, and
  // without one, no path is shown (the previous run's file is closed).
  state.sensor_status->write([](SensorStatus& s) { s.recording.reset(); });
  std::optional<std::filesystem::path> record_to;
  if (config.record_nmea) record_to = recording_path(state.data_dir, DateTime::now());

  // The session's task function may be called after this frame is gone, and
  // std::function needs a copyable target: the receiver travels in a shared
  // holder and is moved out once, when the task starts.
  auto receiver = std::make_shared<LineReceiver>(std::move(channel.receiver));
  set.add(start(ex, [state, receiver, record_to]() {
    return record_and_process(state, std::move(*receiver), record_to);
  }));
  return set;
}

asio::awaitable<void> acquisition_supervisor(AppState state, runtime::ChangeReceiver changes) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    TaskSet run = run_acquisition(state, ex);
    try {
      co_await changes.changed();
    } catch (...) {
      // The supervisor itself is being stopped: its run goes with it.
      for (auto& t : run.tasks()) t->cancel();
      throw;
    }
    log::info(kAcquisitionTarget, "Configuration modifiée : redémarrage de l'acquisition NMEA");
    co_await run.shutdown();
  }
}

}  // namespace brelmor::client::acquisition
