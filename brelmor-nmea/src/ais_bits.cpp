#include "brelmor/nmea/ais_bits.h"

namespace brelmor::nmea {

namespace {

// 0xff marks a character outside the armouring alphabet.
constexpr std::array<uint8_t, 256> make_sextet_table() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 0xff;
  for (int c = 48; c <= 87; ++c) t[c] = static_cast<uint8_t>(c - 48);
  for (int c = 96; c <= 119; ++c) t[c] = static_cast<uint8_t>(c - 56);
  return t;
}
constexpr std::array<uint8_t, 256> kSextet = make_sextet_table();

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool AisBits::bit(std::size_t index) const {
  if (index >= size()) return false;
  return (data()[index / 6] >> (5 - index % 6)) & 1;
}

uint32_t AisBits::unsigned_field(std::size_t offset, unsigned width) const {
  if (width == 0 || width > 32) return 0;
  const uint8_t* d = data();
  std::size_t first = offset / 6;
  std::size_t last = (offset + width - 1) / 6;
  // At most seven sextets (42 bits) cover a 32-bit field.
  uint64_t acc = 0;
  for (std::size_t i = first; i <= last; ++i) acc = (acc << 6) | (i < chars_ ? d[i] : 0);
  unsigned drop = static_cast<unsigned>((last + 1) * 6 - (offset + width));
  return static_cast<uint32_t>((acc >> drop) & ((uint64_t{1} << width) - 1));
}

int32_t AisBits::signed_field(std::size_t offset, unsigned width) const {
  if (width == 0 || width > 32) return 0;
  uint32_t raw = unsigned_field(offset, width);
  if (width < 32 && (raw >> (width - 1)) & 1) raw |= ~uint32_t{0} << width;
  return static_cast<int32_t>(raw);
}

Expected<AisBits, AisDecodeError> dearmour_payload(std::string_view payload) {
  AisBits bits;
  uint8_t* out;
  if (payload.size() > bits.inline_.size()) {
    bits.heap_.resize(payload.size());
    out = bits.heap_.data();
  } else {
    out = bits.inline_.data();
  }
  // OR-ing the table values finds a bad character in one pass without a
  // branch per character.
  uint8_t bad = 0;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    uint8_t v = kSextet[static_cast<unsigned char>(payload[i])];
    bad |= v;
    out[i] = v;
  }
  if (bad & 0xc0) return Unexpected(AisDecodeError::bad_character);
  bits.chars_ = payload.size();
  return bits;
}

std::string ais_text_field(const AisBits& bits, std::size_t offset, std::size_t chars) {
  std::string text(chars, '@');
  for (std::size_t i = 0; i < chars; ++i) {
    uint32_t v = bits.unsigned_field(offset + i * 6, 6);
    text[i] = static_cast<char>(v < 32 ? v + 64 : v);
  }
  std::size_t end = text.find_last_not_of('@');
  text.resize(end == std::string::npos ? 0 : end + 1);
  std::size_t b = 0;
  while (b < text.size() && is_space(text[b])) ++b;
  std::size_t e = text.size();
  while (e > b && is_space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

}  // namespace brelmor::nmea
