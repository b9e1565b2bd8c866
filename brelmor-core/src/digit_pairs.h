// "00" to "99", for writing decimal digits two at a time.
#pragma once

#include <array>

namespace brelmor::detail {

inline constexpr auto kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

}  // namespace brelmor::detail
