// One "!" line of encapsulated AIS data (for instance "!AIVDM"), read into the
// fields the reassembly needs. The views point into the line given.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brelmor::nmea {

// Bounds on the fields a sentence may carry. Real sentences fit in 82 bytes;
// these keep hostile input from growing the fragment map's keys.
inline constexpr std::size_t kMaxAisTagBytes = 16;
inline constexpr std::size_t kMaxAisSequenceBytes = 8;
inline constexpr std::size_t kMaxAisChannelBytes = 8;

struct AisSentence {
  std::string_view tag;       // field 0 without "!", for instance "AIVDM"
  uint8_t count = 1;          // field 1: sentences in the message, 1..255
  uint8_t number = 1;         // field 2: this sentence's place, 1..count
  std::string_view sequence;  // field 3: sequential message id, maybe empty
  std::string_view channel;   // field 4: radio channel, maybe empty
  std::string_view payload;   // field 5: the armoured bits
};

// Reads one line (white space around it ignored). Nothing when the line is
// longer than kMaxLineBytes, does not start with "!", fails the checksum,
// has fewer than 6 fields, or when a field is out of bounds: count and
// number must be decimal integers with 1 <= number <= count, and the tag,
// sequence and channel must fit the bounds above.
std::optional<AisSentence> parse_ais_sentence(std::string_view line);

}  // namespace brelmor::nmea
