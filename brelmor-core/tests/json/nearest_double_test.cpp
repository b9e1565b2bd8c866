#include "json/nearest_double.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>

namespace brelmor::json::detail {
namespace {

// The standard library's correctly rounded conversion is the oracle; what
// nearest_double leaves to it must be a zero, subnormal or infinite result.
void check(uint64_t w, int64_t q) {
  const std::string text = std::to_string(w) + "e" + std::to_string(q);
  double want = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), want);
  const std::optional<double> got = nearest_double(w, q);
  if (!got) {
    const bool normal_finite = r.ec == std::errc() && std::isnormal(want);
    ASSERT_FALSE(normal_finite) << text << " left to the general conversion";
    return;
  }
  ASSERT_EQ(r.ec, std::errc()) << text;
  ASSERT_EQ(std::bit_cast<uint64_t>(*got), std::bit_cast<uint64_t>(want)) << text;
}

TEST(NearestDouble, MatchesTheStandardConversion) {
  std::mt19937_64 gen(1004);
  for (int i = 0; i < 400000; ++i) {
    // Any count of digits up to 19, any power of ten around the range.
    const int digits = 1 + static_cast<int>(gen() % 19);
    uint64_t bound = 1;
    for (int d = 0; d < digits; ++d) bound *= 10;
    const uint64_t w = 1 + gen() % (bound - 1);
    const int64_t q = static_cast<int64_t>(gen() % 700) - 360;
    check(w, q);
  }
}

TEST(NearestDouble, ShortestDigitsOfDoublesReadBack) {
  // 17-digit decimals of doubles lie closest to the rounding boundaries.
  std::mt19937_64 gen(2610);
  for (int i = 0; i < 200000; ++i) {
    const double v = std::bit_cast<double>(gen() >> 1);
    if (!std::isnormal(v)) continue;
    char buf[64];
    char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 16).ptr;
    // d.dddddddddddddddde±x → 17 digits and a power.
    const std::string s(buf, static_cast<size_t>(end - buf));
    const size_t e = s.find('e');
    const uint64_t w = std::stoull(s.substr(0, 1) + s.substr(2, e - 2));
    const int64_t q = std::stoll(s.substr(e + 1)) - 16;
    check(w, q);
    check(w + 1, q);  // one unit off: a halfway point or its neighbour
  }
}

TEST(NearestDouble, HalfwayPointsRoundToEven) {
  // Points exactly between two neighbouring doubles that a decimal of at
  // most 19 digits can name: v + ulp/2 for v from 2^50 to 2^63, written
  // with the fraction's digits (.125, .25, .5) or with zeros appended.
  std::mt19937_64 gen(29);
  for (int i = 0; i < 200000; ++i) {
    const int e = 50 + static_cast<int>(gen() % 13);
    const uint64_t v = (uint64_t{1} << e) | ((gen() >> 12) & ((uint64_t{1} << e) - 1));
    const uint64_t mask = e > 52 ? (uint64_t{1} << (e - 52)) - 1 : 0;
    const uint64_t lower = v & ~mask;  // a double: 53 significant bits
    if (e >= 53) {
      const uint64_t mid = lower + (uint64_t{1} << (e - 53));
      check(mid, 0);
      if (mid < 1'000'000'000'000'000'000u / 10) check(mid * 10, -1);
    } else {
      // lower + 2^(e-53): the fraction is 1/8, 1/4 or 1/2, read in thousandths.
      check(lower * 1000 + (1000 >> (53 - e)), -3);
    }
  }
}

TEST(NearestDouble, EdgesOfTheRange) {
  const std::pair<uint64_t, int64_t> cases[] = {
      {1, 0}, {9007199254740992, 0}, {9007199254740993, 0}, {9999999999999999999u, 0}, {1, 22}, {1, 23},
      {9007199254740993, -22}, {2, -308}, {22250738585072014, -324}, {22250738585072011, -324},
      {17976931348623157, 292}, {17976931348623158, 292}, {17976931348623159, 292}, {1, 308}, {1, 309},
      {1, -342}, {1, -343}, {9999999999999999999u, -342}, {5, -324}, {1, -400}, {1, 400},
      // halfway between two doubles, in the range where 5^q fits in 64 bits
      {9007199254740993, 0}, {9007199254740995, 0}, {18014398509481985, 0}, {45035996273704965, -1},
  };
  for (const auto& [w, q] : cases) check(w, q);
}

}  // namespace
}  // namespace brelmor::json::detail
