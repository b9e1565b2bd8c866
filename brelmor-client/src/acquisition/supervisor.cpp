#include "brelmor/client/acquisition/supervisor.h"

#include <algorithm>
#include <optional>

#include <boost/asio/this_coro.hpp>

#include "brelmor/client/acquisition/line_channel.h"
#include "brelmor/client/acquisition/line_processor.h"
#include "brelmor/client/acquisition/recording.h"
#include "brelmor/client/acquisition/sources.h"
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

}  // namespace

TaskSet run_acquisition(const AppState& state, const asio::any_io_executor& ex) {
  const ClientConfig config = state.client_config->get();
  LineChannel channel = make_line_channel(line_channel_capacity);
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

  std::optional<RecordingFile> recording;
  if (config.record_nmea) {
    auto path = recording_path(state.data_dir, DateTime::now());
    auto file = create_recording(path);
    if (file) {
      log::info(acquisition_target, "Enregistrement NMEA : " + file->path().string());
      recording.emplace(std::move(*file));
    } else {
      log::warn(acquisition_target, "Enregistrement NMEA impossible (" + path.string() + ") : " + file.error().message());
    }
  }
  std::optional<std::filesystem::path> recording_shown;
  if (recording) recording_shown = recording->path();
  state.sensor_status->write([&](SensorStatus& s) { s.recording = recording_shown; });

  // The session's task function may be called after this frame is gone, and
  // std::function needs a copyable target: the receiver and the file travel
  // in shared holders and are moved out once, when the task starts.
  auto receiver = std::make_shared<LineReceiver>(std::move(channel.receiver));
  auto file = std::make_shared<std::optional<RecordingFile>>(std::move(recording));
  set.add(start(ex, [state, receiver, file]() {
    return process_nmea_lines(state, std::move(*receiver), std::move(*file));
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
    log::info(acquisition_target, "Configuration modifiée : redémarrage de l'acquisition NMEA");
    co_await run.shutdown();
  }
}

}  // namespace brelmor::client::acquisition
