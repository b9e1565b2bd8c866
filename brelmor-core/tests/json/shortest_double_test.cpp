/*
 * Checks shortest_decimal by turning its digits and exponent into scientific text and comparing
 * that with what std::to_chars writes for the same double. The first test sweeps random bit
 * patterns, powers of two and ten with their neighbours, subnormals and ordinary magnitudes. The
 * other two compare digits and exponent with fixed pairs, for halfway cases and for numbers whose
 * trailing zeros move into the exponent.
 */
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
  // The value is digits times ten to the exponent, while scientific form puts the point after the
  // first digit. {15, -8} gives -8 + 2 - 1 = -7, written 1.5e-07 with a sign and at least two
  // digits, as to_chars does.
  const int exp = d.exponent + static_cast<int>(digits.size()) - 1;
  char e[16];
  std::snprintf(e, sizeof e, "e%+03d", exp);
  return s + e;
}

TEST(ShortestDouble, MatchesTheStandardConversion) {
  std::mt19937_64 gen(2026);
  auto check = [](double v) {
    // Zero, negatives, infinity and NaN are passed over; !(v > 0) catches NaN as well. The ASSERT
    // leaves just this lambda, so the loops go on after a mismatch.
    if (!(v > 0) || !std::isfinite(v)) return;
    ASSERT_EQ(ours(v), oracle(v));
  };
  // The shift clears the top bit, the sign, so no draw is negative.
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
  // Every binary exponent (subnormals first) with the significands at its
  // ends and middle, and a few at random.
  constexpr uint64_t kTop = uint64_t{1} << 52;
  // An exponent field of 2047 would mean infinity or NaN, so the loop ends at 2046.
  for (uint64_t exponent = 0; exponent < 2047; ++exponent) {
    for (uint64_t m : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, kTop / 2 - 1, kTop / 2, kTop / 2 + 1, kTop - 2,
                       kTop - 1, gen() % kTop, gen() % kTop, gen() % kTop, gen() % kTop}) {
      check(std::bit_cast<double>(exponent << 52 | m));
    }
  }
  for (int i = 0; i < 100000; ++i) {
    // The second draw sets how many bits are shifted off, which spreads the integers over many
    // lengths; the cast rounds those too long for 53 bits.
    check(static_cast<double>(gen() >> (gen() % 64)));
    check(static_cast<double>(gen() % 100000000) / 1e6);
  }
}

// Doubles lying exactly halfway between the two nearest shortest decimals:
// the even one is written.
TEST(ShortestDouble, TiesGoToTheEvenDigits) {
  // 0x1.8p-23 lies midway between 17881393432617187e-23 and 17881393432617188e-23, and the one
  // ending in 8 is kept.
  const std::pair<double, Decimal> cases[] = {
      {0x1.8p-23, {17881393432617188, -23}},   // 1.78813934326171875e-7
      {0x1.4p-21, {5960464477539062, -22}},    // 5.9604644775390625e-7
      {0x1.2p-20, {10728836059570312, -22}},   // 1.07288360595703125e-6
      {0x1.001p-7, {7814407348632812, -18}},   // 7.8144073486328125e-3
      {0x1p-25, {29802322387695312, -24}},     // 2.98023223876953125e-8, a power of two
  };
  for (const auto& [v, want] : cases) {
    const Decimal d = shortest_decimal(v);
    EXPECT_EQ(d.digits, want.digits) << v;
    EXPECT_EQ(d.exponent, want.exponent) << v;
    EXPECT_EQ(ours(v), oracle(v));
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
