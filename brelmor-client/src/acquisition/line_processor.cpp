#include "brelmor/client/acquisition/line_processor.h"

#include <deque>
#include <string>
#include <variant>

#include "brelmor/client/acquisition/track_updates.h"
#include "brelmor/core/log.h"
#include "brelmor/core/white_space.h"
#include "brelmor/nmea/ais_message.h"
#include "brelmor/nmea/ais_sentence.h"
#include "brelmor/nmea/gps.h"

namespace brelmor::client::acquisition {

namespace {

std::string client_id_of(const AppState& state) {
  return state.client_config->read([](const ClientConfig& c) { return c.client_id; });
}

void process_gps_line(const AppState& state, std::string_view line) {
  nmea::GpsSentence sentence = nmea::parse_gps_sentence(line);
  if (std::holds_alternative<std::monostate>(sentence)) return;
  const std::string own_id = model::own_ship_track_id(client_id_of(state));
  const DateTime now = DateTime::now();
  const bool applied = state.track_map->write([&](model::TrackMap& map) {
    model::Track* own = model::track_map_find(map, own_id);
    if (!own) return false;
    apply_gps_sentence(*own, sentence, now);
    return true;
  });
  // Only a sentence with a real fix says the GPS is alive: a receiver
  // without one still sends VTG sentences with empty fields.
  if (!applied || !nmea::carries_gps_fix(sentence)) return;
  const DateTime at = DateTime::now();
  state.sensor_status->write([&](SensorStatus& s) { s.last_gps = at; });
}

void process_ais_line(const AppState& state, std::string_view line, nmea::FragmentMap& fragments) {
  auto sentence = nmea::parse_ais_sentence(line);
  if (!sentence) return;
  auto payload = fragments.add(*sentence, nmea::FragmentMap::Clock::now());
  if (!payload) return;
  auto message = nmea::decode_ais_payload(*payload);
  if (!message) return;
  const std::string client_id = client_id_of(state);
  const DateTime now = DateTime::now();
  state.track_map->write([&](model::TrackMap& map) { apply_ais_message(map, *message, client_id, now); });
  const DateTime at = DateTime::now();
  state.sensor_status->write([&](SensorStatus& s) { s.last_ais = at; });
}

}  // namespace

void process_nmea_line(const AppState& state, std::string_view line, nmea::FragmentMap& fragments) {
  line = trim_white_space(line);
  if (line.empty()) return;
  if (line.front() == '$') {
    process_gps_line(state, line);
  } else if (line.front() == '!') {
    process_ais_line(state, line, fragments);
  }
}

boost::asio::awaitable<void> process_nmea_lines(AppState state, LineReceiver lines,
                                                std::optional<RecordingFile> recording) {
  nmea::FragmentMap fragments;
  std::deque<std::string> batch;
  std::string out;
  while (co_await lines.receive_all(batch)) {
    if (recording && recording->is_open()) {
      // Every line of the burst is written, exactly as received and before
      // any of them is decoded, in one system call.
      out.clear();
      for (const auto& l : batch) {
        out.append(l);
        out.push_back('\n');
      }
      if (auto err = recording->write(out)) {
        log::warn(acquisition_target, "Enregistrement NMEA interrompu : " + err->message());
        recording->close();
        recording.reset();
      }
    }
    for (const auto& l : batch) process_nmea_line(state, l, fragments);
    batch.clear();
  }
}

}  // namespace brelmor::client::acquisition
