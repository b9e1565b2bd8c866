// Any bytes posted as a track, or held as a stored row or a buffered
// payload: never a crash, and whatever reads writes back to a text that
// reads as the same track. The track read is also merged and moved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/model/chat_json.h"
#include "brelmor/core/model/request_body.h"
#include "brelmor/core/model/track_json.h"
#include "brelmor/core/model/track_merge.h"
#include "brelmor/core/model/trail.h"
#include "brelmor/core/model/zone_json.h"

using namespace brelmor;
using namespace brelmor::model;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto posted = read_track_request("application/json", text);
  auto stored = deserialize_track_json(text);
  if (posted.has_value() != stored.has_value()) std::abort();
  if (stored) {
    if (!(*posted == *stored)) std::abort();
    std::string written = track_to_json(*stored);
    auto again = deserialize_track_json(written);
    if (!again || !(*again == *stored) || track_to_json(*again) != written) std::abort();

    Track merged = *stored;
    merge_tracks(merged, *stored);
    Track other = *stored;
    other.id += "-x";
    merge_tracks(other, merged);
    push_trail_point(other, stored->position, stored->updated_at);
  }

  if (auto v = json::parse_buffered(text)) {
    auto buffered = deserialize_track_content(std::move(v).value());
    if (buffered && stored && !(*buffered == *stored)) std::abort();
  }

  auto chat = read_chat_request("application/json", text);
  if (chat) {
    std::string written;
    write_chat_message_json(written, *chat);
    json::TextReader r(written);
    auto again = deserialize_chat_stream(r);
    if (!again || !(*again == *chat)) std::abort();
  }

  json::TextReader zr(text);
  if (auto zone = deserialize_zone_stream(zr)) {
    std::string written;
    write_zone_json(written, *zone);
    json::TextReader r(written);
    auto again = deserialize_zone_stream(r);
    if (!again || !(*again == *zone)) std::abort();
  }
  return 0;
}
