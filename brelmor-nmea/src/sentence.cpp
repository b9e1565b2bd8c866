/*
 * Text layer under the sentence parsers: it trims a received line, computes and checks its XOR
 * checksum, splits the comma-separated body, and builds a complete line from bare text. Trimming,
 * splitting and body extraction return views into the caller's buffer, so that buffer must outlive
 * the results; wrap_sentence returns a string of its own. Checking and wrapping both rest on
 * nmea_checksum.
 */
#include "brelmor/nmea/sentence.h"

#include "brelmor/nmea/number.h"

namespace brelmor::nmea {

namespace {

bool ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

// Length of the Unicode white-space character that starts at `p`
// (0 when there is none). Besides ASCII: U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
std::size_t space_at(const unsigned char* p, std::size_t left) {
  if (left >= 1 && ascii_space(p[0])) return 1;
  if (left >= 2 && p[0] == 0xc2 && (p[1] == 0x85 || p[1] == 0xa0)) return 2;
  if (left >= 3) {
    if (p[0] == 0xe1 && p[1] == 0x9a && p[2] == 0x80) return 3;
    if (p[0] == 0xe2 && p[1] == 0x80 &&
        ((p[2] >= 0x80 && p[2] <= 0x8a) || p[2] == 0xa8 || p[2] == 0xa9 || p[2] == 0xaf))
      return 3;
    if (p[0] == 0xe2 && p[1] == 0x81 && p[2] == 0x9f) return 3;
    if (p[0] == 0xe3 && p[1] == 0x80 && p[2] == 0x80) return 3;
  }
  return 0;
}

// Length of the white-space character that ends just before `end`.
std::size_t space_before(const unsigned char* begin, const unsigned char* end) {
  std::size_t left = static_cast<std::size_t>(end - begin);
  if (left >= 1 && ascii_space(end[-1])) return 1;
  for (std::size_t n = 2; n <= 3 && n <= left; ++n) {
    // The match must span exactly n bytes to end at the right place. For a space followed by "A",
    // space_at gives 1 at n = 2, so the "A" is not taken for white space.
    if (space_at(end - n, n) == n) return n;
  }
  return 0;
}

std::string_view strip_leading(std::string_view text, char c) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == c) ++i;
  return text.substr(i);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  // Most lines have nothing to trim: a first byte that is neither ASCII
  // white space nor the lead byte of a multi-byte space, and a last byte
  // that is neither ASCII white space nor a continuation byte.
  if (!text.empty()) {
    auto first = static_cast<unsigned char>(text.front());
    auto last = static_cast<unsigned char>(text.back());
    bool first_clear = !ascii_space(first) && (first < 0xc2 || first > 0xe3);
    bool last_clear = !ascii_space(last) && (last < 0x80 || last > 0xbf);
    if (first_clear && last_clear) return text;
  }
  auto* b = reinterpret_cast<const unsigned char*>(text.data());
  auto* e = b + text.size();
  while (b < e) {
    std::size_t n = space_at(b, static_cast<std::size_t>(e - b));
    if (n == 0) break;
    b += n;
  }
  while (e > b) {
    std::size_t n = space_before(b, e);
    if (n == 0) break;
    e -= n;
  }
  return {reinterpret_cast<const char*>(b), static_cast<std::size_t>(e - b)};
}

uint8_t nmea_checksum(std::string_view text) {
  // Runs of start marks are dropped, '$' first and then '!', because the sum covers what follows
  // them.
  text = strip_leading(strip_leading(text, '$'), '!');
  uint8_t sum = 0;
  for (char c : text) {
    // Stopping here gives "AIVDM,1" and "AIVDM,1*5C" the same sum, so text may come with or
    // without its checksum.
    if (c == '*') break;
    sum ^= static_cast<uint8_t>(c);
  }
  return sum;
}

bool nmea_checksum_ok(std::string_view line) {
  line = trim_white_space(line);
  std::size_t star = line.find('*');
  if (star == std::string_view::npos) return false;
  std::string_view digits = line.substr(star + 1);
  if (digits.find('*') != std::string_view::npos) return false;
  // Either letter case and a single digit are accepted, so "*5c" equals "*5C"; no digits or a
  // value above FF makes the line fail.
  auto expected = parse_u8_hex(digits);
  return expected && *expected == nmea_checksum(line.substr(0, star));
}

std::vector<std::string_view> split_fields(std::string_view body) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = body.find(',', start);
    // The tail after the last comma is a field even when empty, so n commas give n + 1 fields:
    // "a,,b" gives "a", "" and "b", and an empty body gives one empty field.
    if (comma == std::string_view::npos) {
      fields.push_back(body.substr(start));
      return fields;
    }
    fields.push_back(body.substr(start, comma - start));
    start = comma + 1;
  }
}

std::size_t split_fields_into(std::string_view body, std::string_view* out, std::size_t max) {
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = body.find(',', start);
    std::size_t end = comma == std::string_view::npos ? body.size() : comma;
    // Fields past max are counted but not stored, so a result above max tells the caller that out
    // holds just the first max of them.
    if (count < max) out[count] = body.substr(start, end - start);
    ++count;
    if (comma == std::string_view::npos) return count;
    start = comma + 1;
  }
}

std::string_view sentence_body(std::string_view line, char start) {
  line = strip_leading(line, start);
  return line.substr(0, line.find('*'));
}

std::string wrap_sentence(std::string_view text) {
  char start = !text.empty() && text.front() == '!' ? '!' : '$';
  std::string_view body = strip_leading(strip_leading(text, '$'), '!');
  while (!body.empty() && body.back() == '*') body.remove_suffix(1);
  static constexpr char hex[] = "0123456789ABCDEF";
  uint8_t sum = nmea_checksum(body);
  std::string out;
  out.reserve(body.size() + 4);
  out += start;
  out += body;
  out += '*';
  // High half first: a sum of 0x5c gives '5' and then 'C'.
  out += hex[sum >> 4];
  out += hex[sum & 0x0f];
  return out;
}

}  // namespace brelmor::nmea
