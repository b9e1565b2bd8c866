#include "brelmor/nmea/number.h"

#include <charconv>
#include <cmath>

namespace brelmor::nmea {

namespace {

// from_chars takes no leading "+"; the sentence formats allow one.
std::string_view skip_plus(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return text;
}

std::optional<uint8_t> parse_u8(std::string_view text, int base) {
  text = skip_plus(text);
  if (text.empty()) return std::nullopt;
  // A second sign ("+-1", "++1") is not a digit: from_chars refuses it for
  // an unsigned type, and refuses "-" too.
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
  return static_cast<uint8_t>(value);
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // One sign only: "+-1" and "++1" are not numbers.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                   std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Refuse "nan", "inf" and their spellings: a non-finite coordinate or speed
  // would poison every distance and every JSON answer built from it.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<uint8_t> parse_u8_decimal(std::string_view text) { return parse_u8(text, 10); }

std::optional<uint8_t> parse_u8_hex(std::string_view text) { return parse_u8(text, 16); }

}  // namespace brelmor::nmea
