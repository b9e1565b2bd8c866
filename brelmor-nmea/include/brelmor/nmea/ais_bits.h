// The bits of an AIS message, from its six-bit armoured text: each payload
// character carries six bits, most significant first. Fill bits are not
// subtracted, so size() is six times the number of characters. Any field
// may be read, even past the end, where every bit is 0.
#pragma once

#include <array>
#include <bit>
#include <cstring>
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
  std::size_t size() const { return bits_; }
  bool bit(std::size_t index) const;

  // Unsigned field of `width` bits (1..32) at `offset`, most significant
  // bit first; bits past the end read as 0.
  uint32_t unsigned_field(std::size_t offset, unsigned width) const {
    if (width == 0 || width > 32 || offset >= bits_) return 0;
    // offset < bits_, so the eight bytes from offset / 8 lie within the bits
    // and their zero padding; the field spans at most 7 + 32 of those 64.
    uint64_t word;
    std::memcpy(&word, data() + offset / 8, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return static_cast<uint32_t>((word << (offset % 8)) >> (64 - width));
  }
  // The same bits read as a two's-complement number.
  int32_t signed_field(std::size_t offset, unsigned width) const;

 private:
  friend bool dearmour_into(std::string_view payload, AisBits& bits);
  const uint8_t* data() const { return heap_.empty() ? inline_.data() : heap_.data(); }

  // The bits packed eight to a byte, followed by eight zero bytes so that a
  // field is one unaligned 64-bit load. Real messages take at most 168
  // characters (126 bytes); longer payloads, only ever hostile or broken
  // ones, go to the heap.
  static constexpr std::size_t kPadding = 8;
  // Left uninitialised: dearmouring writes every byte that a read can reach,
  // and clearing it for every message costs as much as decoding one.
  std::array<uint8_t, 126 + kPadding> inline_;
  std::vector<uint8_t> heap_;
  std::size_t bits_ = 0;
};

// Characters "0".."W" stand for 0..39 and "`".."w" for 40..63; anything else
// is bad_character.
Expected<AisBits, AisDecodeError> dearmour_payload(std::string_view payload);

// The same into an existing value, without the copy of a returned one; false
// on a bad character (the bits are then unspecified).
bool dearmour_into(std::string_view payload, AisBits& bits);

// Six-bit text of `chars` characters at `offset`: 0 is "@", 1..31 are
// "A".."_", 32..63 are themselves (space, digits, punctuation). Trailing "@"
// are removed, then white space at both ends.
std::string ais_text_field(const AisBits& bits, std::size_t offset, std::size_t chars);

}  // namespace brelmor::nmea
