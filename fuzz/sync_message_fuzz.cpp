// Any bytes received as a server frame or read back as a stored client
// message: never a crash, and whatever decodes writes back to a text that
// decodes as the same message, in both member orders. A server frame reads
// alike on the reader's short roads and on its general road.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brelmor/client/sync/client_message_json.h"
#include "brelmor/client/sync/server_message_json.h"
#include "brelmor/core/json/text_reader.h"

using namespace brelmor;
using namespace brelmor::client;

namespace {

// The message written back (so that doubles compare by their bits), or the
// error with its position and kind. A mission without its dates takes the
// time of the reading, which differs from one reading to the next: a date
// that falls within the readings, [from, to], is left out.
std::string outcome(json::ReadResult<sync::ServerMessage>& m, const json::Status& end, DateTime from, DateTime to) {
  const json::JsonReadError* e = !m ? &m.error() : !end.ok() ? &end.error() : nullptr;
  if (e) return e->display() + (e->category == json::ErrorCategory::syntax ? " (syntax)" : " (data)");
  if (auto* update = std::get_if<sync::ServerMessage::MissionUpdate>(&m->kind); update && update->mission) {
    for (DateTime* date : {&update->mission->created_at, &update->mission->updated_at}) {
      if (from <= *date && *date <= to) *date = DateTime{};
    }
  }
  std::string written;
  sync::write_server_message(written, *m);
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  {
    const DateTime from = DateTime::now();
    json::TextReader general(text);
    general.take_general_roads();
    auto g = sync::read_server_message(general);
    const json::Status end = g ? general.expect_end() : json::Status();
    auto short_roads = sync::decode_server_message(text);
    const DateTime to = DateTime::now();
    if (outcome(short_roads, {}, from, to) != outcome(g, end, from, to)) std::abort();
  }

  if (auto m = sync::decode_server_message(text)) {
    std::string written;
    sync::write_server_message(written, *m);
    auto again = sync::decode_server_message(written);
    if (!again || !(*again == *m)) std::abort();
    std::string swapped;
    sync::write_server_message_payload_first(swapped, *m);
    auto buffered = sync::decode_server_message(swapped);
    if (!buffered || !(*buffered == *m)) std::abort();
  }

  if (auto m = sync::read_client_message_text(text)) {
    if (auto written = sync::client_message_to_json(*m)) {
      auto again = sync::read_client_message_text(*written);
      if (!again || !(*again == *m)) std::abort();
      auto tree = json::parse_buffered(*written);
      if (!tree) std::abort();
      auto content = sync::read_client_message_content(std::move(*tree));
      if (!content || !(*content == *m)) std::abort();
    }
  }
  return 0;
}
