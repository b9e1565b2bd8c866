/*
 * Checks UTF-8 validation, encoding and lossy repair. Valid text must pass through repair
 * unchanged, invalid sequences become U+FFFD, and repairing a cut input must give the start of the
 * repaired whole.
 */
#include "brelmor/core/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brelmor {
namespace {

TEST(Utf8, Table) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},
      {"\xF0\x9F\x9A\xA2", true},
      {"\xFF", false},
      {"\xC3", false},
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},
  };
  for (const auto& [in, ok] : cases) EXPECT_EQ(is_valid_utf8(in), ok) << testing::PrintToString(in);
}

TEST(Utf8, AppendWritesEachLength) {
  const std::vector<std::pair<char32_t, std::string>> cases = {
      {U'A', "A"},
      {0xE9, "\xC3\xA9"},
      {0x20AC, "\xE2\x82\xAC"},
      {0x1F6A2, "\xF0\x9F\x9A\xA2"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [cp, want] : cases) {
    // The leading x shows that append_utf8 adds to the text and does not replace it.
    std::string out = "x";
    append_utf8(out, cp);
    EXPECT_EQ(out, "x" + want) << static_cast<uint32_t>(cp);
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

TEST(Utf8Lossy, ReplacesEachInvalidSequence) {
  struct Case {
    std::string in, out;
  };
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},
      {"\xE2\x82", r},                // truncated three-byte sequence: one subpart
      {"\xE2\x82x", r + "x"},
      {"\xED\xA0\x80", r + r + r},    // surrogate: each byte on its own
      {"\xC0\xAF", r + r},            // overlong
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    // Cut after any number of characters, the bytes read as the whole's start.
    std::vector<size_t> starts;  // where each character of the output starts
    // Continuation bytes have the form 10xxxxxx; in valid output every other byte begins a
    // character.
    for (size_t i = 0; i < c.out.size(); ++i)
      if ((static_cast<unsigned char>(c.out[i]) & 0xC0) != 0x80) starts.push_back(i);
    // Runs one past the character count, where the cut must still give the whole output. For a,
    // FF, b with n = 2, the cut keeps two input bytes, which repair to a and one U+FFFD, the first
    // four bytes of the output.
    for (size_t n = 0; n <= starts.size() + 1; ++n) {
      const std::string head = n < starts.size() ? c.out.substr(0, starts[n]) : c.out;
      EXPECT_EQ(utf8_lossy(c.in.substr(0, utf8_lossy_prefix(c.in, n))), head) << c.in << " " << n;
    }
  }
}

}  // namespace
}  // namespace brelmor
