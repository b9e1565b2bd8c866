// The shortest decimal that reads back as a given double: digits × 10^exponent,
// the digits having no trailing zero. Among equally short decimals the one
// nearest the double is chosen (the even one on a tie), as std::to_chars does.
#pragma once

#include <cstdint>

namespace brelmor::json::detail {

struct Decimal {
  uint64_t digits;
  int exponent;
};

// v must be finite and greater than zero.
Decimal shortest_decimal(double v);

}  // namespace brelmor::json::detail
