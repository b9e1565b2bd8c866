// The envelope of a sync message held as a buffered value: the same rules as
// the text envelope of the JSON core, read from a value tree. It serves the
// elements of a batch whose payload came before its tag.
#pragma once

#include <cstddef>
#include <functional>

#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/envelope.h"
#include "brelmor/core/json/text_reader.h"

namespace brelmor::client::sync::detail {

struct BufferedEnvelopeReaders {
  std::function<json::Status(size_t tag, json::BufferedValue&&)> payload;
  // There is no payload member.
  std::function<json::Status(size_t tag)> absent;
};

// Errors carry no position; the enclosing text reading adds its own.
json::Status read_buffered_envelope(json::BufferedValue&& v, const json::EnvelopeSpec& spec,
                                    const BufferedEnvelopeReaders& readers);

}  // namespace brelmor::client::sync::detail
