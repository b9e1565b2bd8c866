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

}  // namespace
}  // namespace brelmor
