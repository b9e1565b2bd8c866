// The aerodrome document: aerodromes and heliports with their runways and
// radio services, one compact JSON line ending in a line feed. It is made
// when the program is built and lives in read-only memory; every answer
// carries the same bytes.
#pragma once

#include <string_view>

#include "brelmor/client/http/message.h"

namespace brelmor::client::handlers {

std::string_view aerodrome_document();

// 200, "application/json" alone, the document byte for byte.
http::Response aerodromes_handler();

}  // namespace brelmor::client::handlers
