// The envelope of a sync message: a JSON object whose members "type" (the
// variant's wire tag) and "payload" may come in either order, other members
// being skipped. When "type" comes first the payload is read in place from
// the text; when "payload" comes first it is held as a BufferedValue until
// the type is known. The caller plugs in the variants through three readers.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/text_reader.h"

namespace brelmor::json {

struct EnvelopeSpec {
  std::string_view message_name;           // "ClientMessage"
  std::span<const std::string_view> tags;  // wire tags, by variant index
};

struct EnvelopeReaders {
  // The payload follows in the text (white space may precede it).
  std::function<Status(size_t tag, TextReader&)> in_place;
  // The payload came before the type and was buffered.
  std::function<Status(size_t tag, BufferedValue&&)> buffered;
  // There is no payload member. Unset: every variant then fails with
  // "missing field `payload`"; a variant without payload accepts it.
  std::function<Status(size_t tag)> absent;
};

// Reads one envelope at the reader's position. Besides the object form, an
// array [type, payload] is read with the payload in place. Any other value
// fails with "invalid type: …, expected adjacently tagged enum {message_name}".
// An error of a buffered payload gets the position where the envelope ended.
Status read_envelope(TextReader& r, const EnvelopeSpec& spec, const EnvelopeReaders& readers);

// A whole text holding one envelope, then only white space.
Status read_envelope_text(std::string_view text, const EnvelopeSpec& spec, const EnvelopeReaders& readers);

}  // namespace brelmor::json
