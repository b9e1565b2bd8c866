// Two roads, both exact:
// - w < 2^53 and |q| <= 22 (Clinger): w and 10^|q| are exact doubles, so the
//   one multiplication or division rounds to the nearest double;
// - otherwise (Eisel and Lemire): w normalised times the leading 128 bits of
//   5^q, one 64×128-bit product, gives the 53 significant bits and the bit
//   below them; the table's rounding makes this exact for every w of at most
//   19 digits, and the halfway cases that need it are settled from the
//   product's lower half. The table is computed exactly at compile time.
#include "json/nearest_double.h"

#include <array>
#include <bit>

#include "json/big_natural.h"

namespace brelmor::json::detail {

namespace {

constexpr int kSmallestPower = -342;  // w × 10^-343 is below half the smallest subnormal for any w < 2^64
constexpr int kLargestPower = 308;    // w × 10^309 is infinite for any w >= 1
constexpr int kMantissaBits = 52;
constexpr int kMinimumExponent = -1023;
constexpr int kInfinitePower = 0x7FF;

struct Power {
  uint64_t high;
  uint64_t low;
};

// 5^q scaled into [2^127, 2^128]: for q >= 0 its leading 128 bits
// (truncated); for -27 <= q < 0, floor(2^(z+127) / 5^-q) + 1 where z is the
// bit width of 5^-q; below that, floor(2^(2z+128) / 5^-q) + 1 truncated to
// its leading 128 bits.
constexpr std::array<Power, kLargestPower - kSmallestPower + 1> make_powers() {
  std::array<Power, kLargestPower - kSmallestPower + 1> table{};
  auto put = [&](int q, uint128 v) {
    if ((v >> 127) != 1) throw "a scaled power of five is out of range";
    table[static_cast<size_t>(q - kSmallestPower)] = {static_cast<uint64_t>(v >> 64), static_cast<uint64_t>(v)};
  };
  using Big = BigNatural<26>;  // 5^342 has 795 bits
  Big five = Big::power_of_two(0);
  for (int q = 0; q <= kLargestPower; ++q) {
    put(q, five.bits128(five.bit_width() - 128));
    five.mul_small(5);
  }
  // floor(2^kScale / 5^n): its bits from kScale - b up are floor(2^b / 5^n),
  // for every b used here.
  constexpr int kScale = 1760;
  BigNatural<56> reciprocal = BigNatural<56>::power_of_two(kScale);
  five = Big::power_of_two(0);
  for (int n = 1; n <= -kSmallestPower; ++n) {
    reciprocal.div_small(5);
    five.mul_small(5);
    const int z = five.bit_width();
    const int b = n <= 27 ? z + 127 : 2 * z + 128;
    if (b + 1 >= kScale) throw "the scale is too small";
    const int lowest = kScale - b;  // the quotient's lowest bit in `reciprocal`
    const int width = reciprocal.bit_width() - lowest;
    if (n <= 27 && width != 128) throw "a short reciprocal does not have 128 bits";
    // The quotient plus one, truncated to its leading 128 bits: the one
    // reaches them only through a run of ones below them.
    const int from = lowest + width - 128;
    uint128 v = reciprocal.bits128(from);
    if (reciprocal.ones_between(lowest, from)) {
      ++v;
      if (v == 0) {
        if (n <= 27) throw "a short reciprocal does not fit";
        v = uint128{1} << 127;  // 2^width, truncated
      }
    }
    put(-n, v);
  }
  return table;
}

constexpr auto kPowers = make_powers();

// 10^0 to 10^22: the powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// floor(q · log2(10)) + 63, exact over the table's range.
constexpr int binary_exponent(int q) { return (((152170 + 65536) * q) >> 16) + 63; }

}  // namespace

std::optional<double> nearest_double(uint64_t w, int64_t q) {
  if (w <= uint64_t{1} << 53 && q >= -22 && q <= 22) {
    const double v = static_cast<double>(w);
    return q < 0 ? v / kExactPowersOfTen[-q] : v * kExactPowersOfTen[q];
  }
  if (w == 0 || q < kSmallestPower || q > kLargestPower) return std::nullopt;
  const int lz = std::countl_zero(w);
  w <<= lz;
  const Power& p = kPowers[static_cast<size_t>(q - kSmallestPower)];
  uint128 product = uint128{w} * p.high;
  uint64_t high = static_cast<uint64_t>(product >> 64);
  uint64_t low = static_cast<uint64_t>(product);
  // The bits kept (53, a rounding bit and one that the normalisation may
  // shift out) are sure unless all the bits below them are ones: then the
  // lower half of the power may carry into them.
  constexpr uint64_t kBelowKept = ~uint64_t{0} >> (kMantissaBits + 3);
  if ((high & kBelowKept) == kBelowKept) {
    const uint64_t second = static_cast<uint64_t>((uint128{w} * p.low) >> 64);
    low += second;
    if (second > low) ++high;
  }
  // Still all ones below the kept bits: too close to call in 128 bits, left
  // to the general conversion (outside the powers whose product is exact).
  if (low == ~uint64_t{0} && (q < -27 || q > 55)) return std::nullopt;
  const int upper_bit = static_cast<int>(high >> 63);
  const int shift = upper_bit + 64 - kMantissaBits - 3;
  uint64_t mantissa = high >> shift;
  int power2 = binary_exponent(static_cast<int>(q)) + upper_bit - lz - kMinimumExponent;
  if (power2 <= 0) return std::nullopt;  // subnormal
  // Exactly halfway between two doubles (only possible where 5^q fits in 64
  // bits): round to the even one, not up.
  if (low <= 1 && q >= -4 && q <= 23 && (mantissa & 3) == 1 && (mantissa << shift) == high) mantissa &= ~uint64_t{1};
  mantissa += mantissa & 1;
  mantissa >>= 1;
  if (mantissa >= uint64_t{2} << kMantissaBits) {
    mantissa = uint64_t{1} << kMantissaBits;
    ++power2;
  }
  mantissa &= ~(uint64_t{1} << kMantissaBits);
  if (power2 >= kInfinitePower) return std::nullopt;
  return std::bit_cast<double>(mantissa | (static_cast<uint64_t>(power2) << kMantissaBits));
}

}  // namespace brelmor::json::detail
