#include "brelmor/nmea/ais_sentence.h"

#include <bit>
#include <cstring>

#include "brelmor/nmea/number.h"
#include "brelmor/nmea/sentence.h"

namespace brelmor::nmea {

namespace {

constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
constexpr uint64_t kStars = 0x2a2a2a2a2a2a2a2aull;
constexpr uint64_t kCommas = 0x2c2c2c2c2c2c2c2cull;

// 0x80 in every byte of `x` that is zero, 0 elsewhere (exact, no carries
// between bytes).
uint64_t zero_bytes(uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }

struct Scan {
  std::size_t star = std::string_view::npos;
  std::size_t commas[6];
  std::size_t found = 0;
  uint8_t sum = 0;
};

void keep_commas(Scan& s, uint64_t mask, std::size_t pos) {
  while (mask && s.found < 6) {
    s.commas[s.found++] = pos + static_cast<std::size_t>(std::countr_zero(mask)) / 8;
    mask &= mask - 1;
  }
}

// Finds the first "*", the first six commas before it, and the
// exclusive-or of the bytes from `body` to the "*": eight bytes at a time,
// since this runs for every AIS line a receiver sends.
Scan scan_body(std::string_view line, std::size_t body) {
  Scan s;
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t acc = 0;
    for (std::size_t pos = body; pos < line.size(); pos += 8) {
      uint64_t w = 0;  // bytes past the end stay 0, which matches nothing
      if (line.size() - pos >= 8) {
        std::memcpy(&w, line.data() + pos, 8);
      } else {
        for (std::size_t k = 0; k < line.size() - pos; ++k) {
          w |= uint64_t{static_cast<unsigned char>(line[pos + k])} << (8 * k);
        }
      }
      uint64_t stars = zero_bytes(w ^ kStars);
      uint64_t commas = zero_bytes(w ^ kCommas);
      if (stars) {
        unsigned k = static_cast<unsigned>(std::countr_zero(stars)) / 8;
        uint64_t before = k ? ~uint64_t{0} >> (64 - 8 * k) : 0;
        acc ^= w & before;
        keep_commas(s, commas & before, pos);
        s.star = pos + k;
        break;
      }
      acc ^= w;
      keep_commas(s, commas, pos);
    }
    acc ^= acc >> 32;
    acc ^= acc >> 16;
    acc ^= acc >> 8;
    s.sum = static_cast<uint8_t>(acc);
  } else {
    for (std::size_t i = body; i < line.size(); ++i) {
      char c = line[i];
      if (c == '*') {
        s.star = i;
        break;
      }
      s.sum ^= static_cast<uint8_t>(c);
      if (c == ',' && s.found < 6) s.commas[s.found++] = i;
    }
  }
  return s;
}

bool read_ais_sentence(std::string_view line, AisSentence& out) {
  if (line.size() > kMaxLineBytes) return false;
  line = trim_white_space(line);
  if (line.empty() || line.front() != '!') return false;

  // This reads exactly what nmea_checksum_ok and split_fields would.
  std::size_t body = 0;
  while (body < line.size() && line[body] == '!') ++body;
  const Scan s = scan_body(line, body);
  if (s.star == std::string_view::npos) return false;
  std::string_view digits = line.substr(s.star + 1);
  if (digits.find('*') != std::string_view::npos) return false;
  auto expected = parse_u8_hex(digits);
  if (!expected || *expected != s.sum) return false;
  if (s.found < 5) return false;  // fewer than six fields

  // Field k runs from after comma k-1 to comma k (the "*" for the last).
  std::size_t begin[6], end[6];
  for (std::size_t k = 0; k < 6; ++k) {
    begin[k] = k == 0 ? body : s.commas[k - 1] + 1;
    end[k] = k < s.found ? s.commas[k] : s.star;
  }
  auto field = [&](std::size_t k) { return line.substr(begin[k], end[k] - begin[k]); };
  // An unreadable, zero or inconsistent count or number cannot be put back
  // in order: the sentence is refused rather than guessed at.
  auto count = parse_u8_decimal(field(1));
  auto number = parse_u8_decimal(field(2));
  if (!count || !number || *count == 0 || *number == 0 || *number > *count) return false;
  std::string_view tag = field(0), sequence = field(3), channel = field(4);
  if (tag.empty() || tag.size() > kMaxAisTagBytes || sequence.size() > kMaxAisSequenceBytes ||
      channel.size() > kMaxAisChannelBytes) {
    return false;
  }
  out = AisSentence{tag, *count, *number, sequence, channel, field(5)};
  return true;
}

}  // namespace

std::optional<AisSentence> parse_ais_sentence(std::string_view line) {
  // One named result, built in place: copying a returned sentence into the
  // optional costs as much as reading it.
  std::optional<AisSentence> result(std::in_place);
  if (!read_ais_sentence(line, *result)) result.reset();
  return result;
}

}  // namespace brelmor::nmea
