// Any bytes received as a server frame or read back as a stored client
// message: never a crash, and whatever decodes writes back to a text that
// decodes as the same message, in both member orders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brelmor/client/sync/client_message_json.h"
#include "brelmor/client/sync/server_message_json.h"

using namespace brelmor;
using namespace brelmor::client;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto m = decode_server_message(text)) {
    std::string written;
    write_server_message(written, *m);
    auto again = decode_server_message(written);
    if (!again || !(*again == *m)) std::abort();
    std::string swapped;
    write_server_message_payload_first(swapped, *m);
    auto buffered = decode_server_message(swapped);
    if (!buffered || !(*buffered == *m)) std::abort();
  }

  if (auto m = read_client_message_text(text)) {
    if (auto written = client_message_to_json(*m)) {
      auto again = read_client_message_text(*written);
      if (!again || !(*again == *m)) std::abort();
      auto tree = json::parse_buffered(*written);
      if (!tree) std::abort();
      auto content = read_client_message_content(std::move(*tree));
      if (!content || !(*content == *m)) std::abort();
    }
  }
  return 0;
}
