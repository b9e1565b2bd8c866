// Feeds arbitrary text to the mission and device readers on both paths:
// nothing may crash, and when both paths read a record it is the same one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/text_reader.h"
#include "brelmor/core/mission/bubble.h"
#include "brelmor/core/mission/client_device.h"
#include "brelmor/core/mission/mission.h"

namespace {

using namespace brelmor;

DateTime fixed_now() { return *DateTime::from_unix(1772348400); }

template <class T, class Stream, class Content>
void both(std::string_view text, Stream stream, Content content) {
  json::TextReader r(text);
  auto direct = stream(r);
  if (direct && !r.expect_end().ok()) return;  // trailing text: no record to compare
  auto value = json::parse_buffered(text);
  if (!value) return;
  auto buffered = content(std::move(*value));
  if (direct && buffered && !(*direct == *buffered)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const mission::Clock clock = fixed_now;
  both<mission::Mission>(
      text, [&](json::TextReader& r) { return mission::deserialize_mission_stream(r, clock); },
      [&](json::BufferedValue&& v) { return mission::deserialize_mission_content(std::move(v), clock); });
  both<std::vector<mission::ClientDevice>>(text, mission::deserialize_client_device_list_stream,
                                           mission::deserialize_client_device_list_content);
  both<mission::TacticalBubble>(text, mission::deserialize_bubble_stream, mission::deserialize_bubble_content);
  std::vector<json::PathStep> path;
  (void)mission::deserialize_client_device_body(text, path);
  return 0;
}
