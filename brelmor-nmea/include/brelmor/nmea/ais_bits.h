// The bits of an AIS message, from its six-bit armoured text: each payload
// character carries six bits, most significant first. Fill bits are not
// subtracted, so size() is six times the number of characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/core/result.h"

namespace brelmor::nmea {

// Why a payload gives no message.
enum class AisDecodeError {
  bad_character,     // outside the armouring alphabet
  too_short,         // fewer bits than the message type needs
  unsupported_type,  // a message type the station does not use
};

class AisBits {
 public:
  std::size_t size() const { return chars_ * 6; }
  bool bit(std::size_t index) const;

  // Unsigned field of `width` bits (1..32) at `offset`, most significant
  // bit first; bits past the end read as 0.
  uint32_t unsigned_field(std::size_t offset, unsigned width) const;
  // The same bits read as a two's-complement number.
  int32_t signed_field(std::size_t offset, unsigned width) const;

 private:
  friend Expected<AisBits, AisDecodeError> dearmour_payload(std::string_view payload);
  const uint8_t* data() const { return heap_.empty() ? inline_.data() : heap_.data(); }

  // Real messages take at most 168 characters; longer payloads (only ever
  // hostile or broken ones) go to the heap.
  std::array<uint8_t, 176> inline_{};
  std::vector<uint8_t> heap_;
  std::size_t chars_ = 0;
};

// Characters "0".."W" stand for 0..39 and "`".."w" for 40..63; anything else
// is bad_character.
Expected<AisBits, AisDecodeError> dearmour_payload(std::string_view payload);

// Six-bit text of `chars` characters at `offset`: 0 is "@", 1..31 are
// "A".."_", 32..63 are themselves (space, digits, punctuation). Trailing "@"
// are removed, then white space at both ends.
std::string ais_text_field(const AisBits& bits, std::size_t offset, std::size_t chars);

}  // namespace brelmor::nmea
