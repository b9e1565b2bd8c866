/*
 * Unpacks the characters of an AIS payload into bits and reads values back by bit offset.
 * dearmour_into looks each character up in a table built at compile time and packs its six bits,
 * first character highest; dearmour_payload wraps it to return a value or an error. The signed,
 * single-bit and text readers all go through unsigned_field. After a failed conversion the buffer
 * holds meaningless bits and must not be read.
 */
#include "brelmor/nmea/ais_bits.h"

#include <bit>
#include <cstring>

namespace brelmor::nmea {

namespace {

// 0xff marks a character outside the armouring alphabet.
constexpr std::array<uint8_t, 256> make_sextet_table() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 0xff;
  // Codes 88 to 95 stay 0xff: "W" (87) gives 39 and the next value, 40, comes from "`" (96 - 56).
  for (int c = 48; c <= 87; ++c) t[c] = static_cast<uint8_t>(c - 48);
  for (int c = 96; c <= 119; ++c) t[c] = static_cast<uint8_t>(c - 56);
  return t;
}
constexpr std::array<uint8_t, 256> kSextet = make_sextet_table();

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool AisBits::bit(std::size_t index) const { return unsigned_field(index, 1) != 0; }

int32_t AisBits::signed_field(std::size_t offset, unsigned width) const {
  if (width == 0 || width > 32) return 0;
  uint32_t raw = unsigned_field(offset, width);
  // Copies the sign bit upwards: raw 1110 in width 4 becomes -2. Width 32 must skip this, since
  // shifting by 32 is undefined.
  if (width < 32 && (raw >> (width - 1)) & 1) raw |= ~uint32_t{0} << width;
  return static_cast<int32_t>(raw);
}

bool dearmour_into(std::string_view payload, AisBits& bits) {
  std::size_t bytes = (payload.size() * 6 + 7) / 8;
  uint8_t* out;
  if (bytes + AisBits::kPadding > bits.inline_.size()) {
    bits.heap_.assign(bytes + AisBits::kPadding, 0);
    out = bits.heap_.data();
  } else {
    bits.heap_.clear();
    out = bits.inline_.data();
    // Only the padding needs clearing in a reused buffer, because the loops below write every byte
    // before it.
    std::memset(out + bytes, 0, AisBits::kPadding);
  }
  // OR-ing the table values finds a bad character without a branch per
  // character.
  uint8_t bad = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(payload.data());
  const std::size_t n = payload.size();
  std::size_t i = 0;
  std::size_t o = 0;
  // Four characters make three whole bytes.
  for (; i + 4 <= n; i += 4, o += 3) {
    uint8_t a = kSextet[in[i]], b = kSextet[in[i + 1]], c = kSextet[in[i + 2]], d = kSextet[in[i + 3]];
    bad |= a | b | c | d;
    uint32_t w = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6) | d;
    out[o] = static_cast<uint8_t>(w >> 16);
    out[o + 1] = static_cast<uint8_t>(w >> 8);
    out[o + 2] = static_cast<uint8_t>(w);
  }
  // One to three characters remain. Two hold 12 bits: one whole byte, then 4 bits moved to the top
  // of a last byte.
  uint32_t acc = 0;
  unsigned held = 0;
  for (; i < n; ++i) {
    uint8_t v = kSextet[in[i]];
    bad |= v;
    acc = (acc << 6) | (v & 0x3f);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out[o++] = static_cast<uint8_t>(acc >> held);
    }
  }
  if (held > 0) out[o++] = static_cast<uint8_t>(acc << (8 - held));
  bits.bits_ = payload.size() * 6;
  // Valid values stay below 64, so either top bit reveals a 0xff.
  return (bad & 0xc0) == 0;
}

Expected<AisBits, AisDecodeError> dearmour_payload(std::string_view payload) {
  AisBits bits;
  if (!dearmour_into(payload, bits)) return Unexpected{AisDecodeError::bad_character};
  return bits;
}

std::string ais_text_field(const AisBits& bits, std::size_t offset, std::size_t chars) {
  // Names are at most 20 characters: build them on the stack.
  char small[32];
  std::string large;
  char* text = small;
  if (chars > sizeof small) {
    large.resize(chars);
    text = large.data();
  }
  // Four characters per read of 24 bits.
  for (std::size_t i = 0; i < chars; i += 4) {
    uint32_t group = bits.unsigned_field(offset + i * 6, 24);
    for (std::size_t k = 0; k < 4 && i + k < chars; ++k) {
      uint32_t v = (group >> (18 - 6 * k)) & 0x3f;
      // 1 becomes "A" (65) and 0 becomes "@"; 32 to 63 already are their ASCII codes.
      text[i + k] = static_cast<char>(v < 32 ? v + 64 : v);
    }
  }
  std::size_t e = chars;
  while (e > 0 && text[e - 1] == '@') --e;
  while (e > 0 && is_space(text[e - 1])) --e;
  std::size_t b = 0;
  while (b < e && is_space(text[b])) ++b;
  return std::string(text + b, e - b);
}

}  // namespace brelmor::nmea
