/*
 * Trims Unicode white space from both ends of UTF-8 text and compares texts ignoring ASCII case.
 * Trimming decodes one character at a time from each end and stops at the first that is not white
 * space or not valid. The result is a view into the input and must not outlive it.
 */
#include "brelmor/core/white_space.h"

#include <cstdint>

namespace brelmor {
namespace {

// The zero-width space U+200B is outside these ranges and is not trimmed.
bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 character starting at s[i]; 0 bytes when not valid.
size_t decode_at(std::string_view s, size_t i, uint32_t& c) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b0 = b(i);
  if (b0 < 0x80) { c = b0; return 1; }
  size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes. E2 80
  // 89 gives 2, then 0x80, then 0x2009, a thin space.
  c = b0 & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  return n;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    uint32_t c = 0;
    size_t n = decode_at(s, begin, c);
    if (n == 0 || !is_white_space(c)) break;
    begin += n;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last character (at most 4 bytes).
    size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    uint32_t c = 0;
    size_t n = decode_at(s, start, c);
    // The character must end exactly at end. For "a" followed by a stray 0x80 the step back lands
    // on "a", which decodes to one byte and not two, so trimming stops.
    if (n != end - start || !is_white_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// Bytes outside A to Z must match exactly, so "É" and "é" differ.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace brelmor
