// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF),
// checked one sequence at a time so that callers can report, replace or skip
// what is ill-formed each in their own way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brelmor {

// What the bytes at one position hold.
struct Utf8Sequence {
  // The length the lead byte announces (1 to 4), or 0 when it cannot lead.
  std::size_t length = 0;
  // How many bytes, from the lead on, begin a well-formed sequence: equal to
  // `length` when the sequence is whole, else the first refused (or missing)
  // byte is at this offset.
  std::size_t matched = 0;

  bool whole() const { return length != 0 && matched == length; }
};

// The sequence starting at s[i] (i < s.size()). The first continuation byte
// is narrowed as the lead requires, which refuses overlong forms, surrogates
// and values past U+10FFFF.
inline Utf8Sequence utf8_sequence_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {1, 1};
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {0, 0};
  }
  std::size_t j = 1;
  for (; j < len && i + j < s.size(); ++j) {
    const auto b = static_cast<unsigned char>(s[i + j]);
    if (b < (j == 1 ? lo : 0x80) || b > (j == 1 ? hi : 0xBF)) break;
  }
  return {len, j};
}

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one per
// maximal invalid subpart, as common decoders do).
std::string utf8_lossy(std::string_view bytes);

// How many of the first bytes utf8_lossy turns into its first `chars`
// characters: the text cut there reads as the start of the whole, so that a
// caller keeping only the start never decodes the rest.
std::size_t utf8_lossy_prefix(std::string_view bytes, std::size_t chars);

// Appends the code point `cp` (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace brelmor
