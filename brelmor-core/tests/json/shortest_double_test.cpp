#include "json/shortest_double.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

namespace brelmor::json::detail {
namespace {

// The standard library's shortest conversion is the oracle.
std::string oracle(double v) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr);
}

std::string ours(double v) {
  const Decimal d = shortest_decimal(v);
  const std::string digits = std::to_string(d.digits);
  std::string s = digits.substr(0, 1);
  if (digits.size() > 1) s += "." + digits.substr(1);
  const int exp = d.exponent + static_cast<int>(digits.size()) - 1;
  char e[16];
  std::snprintf(e, sizeof e, "e%+03d", exp);
  return s + e;
}

TEST(ShortestDouble, MatchesTheStandardConversion) {
  std::mt19937_64 gen(2026);
  auto check = [](double v) {
    if (!(v > 0) || !std::isfinite(v)) return;
    ASSERT_EQ(ours(v), oracle(v));
  };
  for (int i = 0; i < 300000; ++i) check(std::bit_cast<double>(gen() >> 1));
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    check(p);
    check(std::nextafter(p, 0.0));
    check(std::nextafter(p, HUGE_VAL));
  }
  for (int e = -323; e <= 308; ++e) {
    const double p = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    check(p);
    check(std::nextafter(p, 0.0));
    check(std::nextafter(p, HUGE_VAL));
  }
  for (uint64_t bits = 1; bits < 20000; ++bits) check(std::bit_cast<double>(bits));  // subnormals
  for (int i = 0; i < 100000; ++i) {
    check(static_cast<double>(gen() >> (gen() % 64)));
    check(static_cast<double>(gen() % 100000000) / 1e6);
  }
}

TEST(ShortestDouble, WholeNumbersAndPowersOfTen) {
  const std::pair<double, Decimal> cases[] = {
      {1.0, {1, 0}}, {12.0, {12, 0}}, {1000.0, {1, 3}}, {0.1, {1, -1}},
      {1e16, {1, 16}}, {1.5e-7, {15, -8}}, {5e-324, {5, -324}}, {1.7976931348623157e308, {17976931348623157, 292}},
  };
  for (const auto& [v, want] : cases) {
    const Decimal d = shortest_decimal(v);
    EXPECT_EQ(d.digits, want.digits) << v;
    EXPECT_EQ(d.exponent, want.exponent) << v;
  }
}

}  // namespace
}  // namespace brelmor::json::detail
