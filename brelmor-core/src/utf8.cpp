#include "brelmor/core/utf8.h"

namespace brelmor {

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Sequence q = utf8_sequence_at(s, i);
    if (!q.whole()) return false;
    i += q.length;
  }
  return true;
}

namespace {

// The bytes one character of utf8_lossy takes: a whole sequence, or the
// maximal ill-formed start of a sequence cut short (a byte that cannot lead
// counts alone), which becomes one replacement character.
std::size_t lossy_step(const Utf8Sequence& q) { return q.matched == 0 ? 1 : q.matched; }

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Sequence q = utf8_sequence_at(s, i);
    if (q.whole()) {
      out.append(s.substr(i, q.length));
    } else {
      out.append(replacement);
    }
    i += lossy_step(q);
  }
  return out;
}

std::size_t utf8_lossy_prefix(std::string_view s, std::size_t chars) {
  std::size_t i = 0;
  for (; i < s.size() && chars > 0; --chars) i += lossy_step(utf8_sequence_at(s, i));
  return i;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace brelmor
