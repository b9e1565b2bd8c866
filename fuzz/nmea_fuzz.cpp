// Feeds arbitrary bytes, cut into lines, through the sentence readers, the
// AIS fragment map and the payload decoder, as the line processor would.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "brelmor/nmea/ais_message.h"
#include "brelmor/nmea/ais_sentence.h"
#include "brelmor/nmea/fragment_map.h"
#include "brelmor/nmea/gps.h"
#include "brelmor/nmea/sentence.h"

using namespace brelmor::nmea;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void decode(std::string_view payload) {
  auto m = decode_ais_payload(payload);
  if (!m) return;
  // Texts come out of the six-bit alphabet only.
  for (const std::string* t : {&m->name, &m->callsign, &m->destination}) {
    for (char c : *t) check(c >= 32 && c < 96);
  }
}

void one_line(std::string_view line, FragmentMap& map, FragmentMap::Clock::time_point now) {
  GpsSentence g = parse_gps_sentence(line);
  (void)carries_gps_fix(g);
  if (auto* fix = std::get_if<GpsFix>(&g)) check(fix->latitude == fix->latitude);

  if (auto s = parse_ais_sentence(line)) {
    if (auto payload = map.add(*s, now)) decode(*payload);
    check(map.size() <= FragmentMap::kMaxGroups);
  }

  std::string_view body = sentence_body(trim_white_space(line), '$');
  auto fields = split_fields(body);
  if (fields.size() >= 2) (void)parse_coordinate(fields[0], fields[1]);
  (void)parse_vtg_fields(fields);

  // A wrapped text without "*" inside always passes its own check.
  if (line.find('*') == std::string_view::npos && trim_white_space(line) == line) {
    std::string wrapped = wrap_sentence(line);
    std::string_view rest = std::string_view(wrapped).substr(1);
    if (rest.find('$') != 0 && rest.find('!') != 0) check(nmea_checksum_ok(wrapped));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  FragmentMap map;
  FragmentMap::Clock::time_point now{};
  decode(input.substr(0, 4096));
  while (!input.empty()) {
    std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    one_line(line, map, now);
    now += std::chrono::milliseconds(700);
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}
