#include "brelmor/client/acquisition/line_processor.h"

#include <deque>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "brelmor/client/acquisition/track_updates.h"
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/core/log.h"
#include "brelmor/core/white_space.h"
#include "brelmor/nmea/ais_message.h"
#include "brelmor/nmea/ais_sentence.h"
#include "brelmor/nmea/gps.h"

namespace brelmor::client::acquisition {

namespace {

std::string client_id_of(const AppState& state) {
  return state.client_config->read([](const config::ClientConfig& c) { return c.client_id; });
}

// What one line gave, once decoded: a GPS reading or a whole AIS message.
using Decoded = std::variant<nmea::GpsSentence, nmea::AisMessage>;

void decode_line(std::string_view line, nmea::FragmentMap& fragments, std::vector<Decoded>& out) {
  line = trim_white_space(line);
  if (line.empty()) return;
  if (line.front() == '$') {
    nmea::GpsSentence sentence = nmea::parse_gps_sentence(line);
    if (!std::holds_alternative<std::monostate>(sentence)) out.emplace_back(std::move(sentence));
  } else if (line.front() == '!') {
    auto sentence = nmea::parse_ais_sentence(line);
    if (!sentence) return;
    // Only a fragment of a longer message needs the time (for its group's
    // expiry); most messages come whole.
    auto now = sentence->count == 1 ? nmea::FragmentMap::Clock::time_point{} : nmea::FragmentMap::Clock::now();
    auto payload = fragments.add(*sentence, now);
    if (!payload) return;
    auto message = nmea::decode_ais_payload(*payload);
    if (message) out.emplace_back(std::move(*message));
  }
}

// Applies a burst of decoded lines in their order: the settings' read lock
// once, the track map's write lock once, the sensor status's once. Taking
// the locks per line would cost more than the decoding itself on a busy
// source.
void apply_decoded(const AppState& state, const std::vector<Decoded>& decoded) {
  if (decoded.empty()) return;
  const std::string client_id = client_id_of(state);
  const std::string own_id = model::own_ship_track_id(client_id);
  const DateTime now = DateTime::now();
  bool gps_fix = false;
  bool ais = false;
  state.track_map->write([&](model::TrackMap& map) {
    for (const Decoded& d : decoded) {
      if (const auto* sentence = std::get_if<nmea::GpsSentence>(&d)) {
        model::Track* own = model::track_map_find(map, own_id);
        if (!own) continue;
        apply_gps_sentence(*own, *sentence, now);
        // Only a sentence with a real fix says the GPS is alive: a receiver
        // without one still sends VTG sentences with empty fields.
        gps_fix = gps_fix || nmea::carries_gps_fix(*sentence);
      } else {
        apply_ais_message(map, std::get<nmea::AisMessage>(d), client_id, now);
        ais = true;
      }
    }
  });
  if (!gps_fix && !ais) return;
  const DateTime at = DateTime::now();
  state.sensor_status->write([&](SensorStatus& s) {
    if (gps_fix) s.last_gps = at;
    if (ais) s.last_ais = at;
  });
}

}  // namespace

void process_nmea_line(const AppState& state, std::string_view line, nmea::FragmentMap& fragments) {
  std::vector<Decoded> decoded;
  decode_line(line, fragments, decoded);
  apply_decoded(state, decoded);
}

boost::asio::awaitable<void> process_nmea_lines(AppState state, LineReceiver lines,
                                                std::optional<RecordingFile> recording) {
  nmea::FragmentMap fragments;
  std::deque<std::string> batch;
  std::vector<Decoded> decoded;
  // The file travels to the blocking pool for each write: it is shared.
  auto file = recording ? std::make_shared<RecordingFile>(std::move(*recording)) : nullptr;
  while (co_await lines.receive_all(batch)) {
    if (file && file->is_open()) {
      // Every line of the burst is written, exactly as received and before
      // any of them is decoded, in one system call made off the runtime's
      // threads.
      std::string out;
      for (const auto& l : batch) {
        out.append(l);
        out.push_back('\n');
      }
      Status failed = co_await runtime::run_blocking([&] { return file->write(out); });
      if (!failed.ok()) {
        log::warn(kAcquisitionTarget, "Enregistrement NMEA interrompu : " + failed.error().message());
        file->close();
        file.reset();
      }
    }
    decoded.clear();
    for (const auto& l : batch) decode_line(l, fragments, decoded);
    apply_decoded(state, decoded);
    batch.clear();
  }
}

}  // namespace brelmor::client::acquisition
