#include "brelmor/core/white_space.h"

#include <gtest/gtest.h>

namespace brelmor {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n abc \t", "abc"},
      {"a b", "a b"},
      {"\xC2\xA0" "abc" "\xE3\x80\x80", "abc"},          // no-break space, ideographic space
      {"\xE2\x80\x83x\xE2\x80\xAF", "x"},                  // em space, narrow no-break space
      {"\xC2\x85y\xE2\x80\xA8", "y"},                      // next line, line separator
      {"\xE2\x80\x8B" "z", "\xE2\x80\x8B" "z"},            // zero-width space is not white space
      {"\xC3\x89pave ", "\xC3\x89pave"},
      {" \xFF ", "\xFF"},                                  // invalid byte kept whole
      {"\x80", "\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << "input: " << c.in;
}

TEST(TrimWhiteSpace, BlankAndAsciiCaseHelpers) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\xC2\xA0"));
  EXPECT_FALSE(is_blank(" x "));
  EXPECT_TRUE(equals_ignore_ascii_case("CoNtAcT", "contact"));
  EXPECT_FALSE(equals_ignore_ascii_case("\xC3\x89pave", "\xC3\xA9pave"));
  EXPECT_FALSE(equals_ignore_ascii_case("contact", "contacts"));
}

}  // namespace
}  // namespace brelmor
