// Shortest round-trip digits in the manner of the "Dragonbox" method: the
// right end of the rounding interval scaled by one 128-bit power of ten
// (one 64×128-bit product), its last three digits dropped when that stays in
// the interval, else the digit pair nearest the double found from the
// remainder; the exact comparisons the ties need are read off the same
// product's fraction. The powers are computed exactly at compile time by a
// small big-integer routine instead of being pasted in as constants.
#include "json/shortest_double.h"

#include "json/big_natural.h"

#include <algorithm>
#include <array>
#include <bit>

namespace brelmor::json::detail {

namespace {

constexpr int kSignificandBits = 52;
constexpr int kMinExponent = -1074;  // of the significand's last bit
constexpr int kKappa = 2;
constexpr uint32_t kSmallDivisor = 100;   // 10^kappa
constexpr uint32_t kBigDivisor = 1000;    // 10^(kappa + 1)

// floor(e·log10(2)), floor(e·log10(2) + log10(3/4)), floor(k·log2(10)),
// exact over the ranges used here (the power table below checks the last).
constexpr int floor_log10_pow2(int e) { return static_cast<int>((int64_t{e} * 661'971'961'083LL) >> 41); }
constexpr int floor_log10_three_quarters_pow2(int e) {
  return static_cast<int>((int64_t{e} * 661'971'961'083LL - 274'743'187'321LL) >> 41);
}
constexpr int floor_log2_pow10(int k) { return static_cast<int>((int64_t{k} * 913'124'641'741LL) >> 38); }

// 10^k scaled into [2^127, 2^128): ceil(10^k · 2^(127 - floor(k·log2(10)))).
struct Power {
  uint64_t high;
  uint64_t low;
};

// The k this conversion uses: kappa - floor(e·log10(2)) for the normal
// interval, -floor(e·log10(2) + log10(3/4)) for the shorter one.
constexpr int kMaxE = 1023 - kSignificandBits;
constexpr int kMinK = std::min(kKappa - floor_log10_pow2(kMaxE), -floor_log10_three_quarters_pow2(kMaxE));
constexpr int kMaxK = std::max(kKappa - floor_log10_pow2(kMinExponent), -floor_log10_three_quarters_pow2(kMinExponent + 1));

// Up to 40 limbs: just what the table needs.
using Big = BigNatural<40>;

constexpr std::array<Power, kMaxK - kMinK + 1> make_powers() {
  std::array<Power, kMaxK - kMinK + 1> table{};
  auto put = [&](int k, const Big& n, int scale) {
    // n = floor(10^k · 2^scale), exact when 10^k · 2^scale is whole.
    const int width = n.bit_width();
    if (floor_log2_pow10(k) != width - 1 - scale) throw "floor_log2_pow10 is off";
    bool below = false;
    uint128 v = n.bits_from(width - 128, below);
    // A negative k's scaled power is never whole: round up.
    if (below || k < 0) ++v;
    if ((v >> 127) != 1) throw "a scaled power is out of range";
    table[static_cast<size_t>(k - kMinK)] = {static_cast<uint64_t>(v >> 64), static_cast<uint64_t>(v)};
  };
  Big n;
  n.limb[0] = 1;
  for (int k = 0; k <= kMaxK; ++k) {
    put(k, n, 0);
    n.mul_small(10);
  }
  // floor(2^scale / 10^-k), with more than 128 bits left for every k.
  constexpr int kScale = 1120;
  Big d = Big::power_of_two(kScale);
  for (int k = -1; k >= kMinK; --k) {
    d.div_small(10);
    put(k, d, kScale);
  }
  return table;
}

constexpr std::array<Power, kMaxK - kMinK + 1> kPowers = make_powers();

const Power& power(int k) { return kPowers[static_cast<size_t>(k - kMinK)]; }

// The high 128 bits of the 192-bit x · p, and the low 128 bits.
uint128 mul_upper128(uint64_t x, const Power& p) {
  return uint128{x} * p.high + ((uint128{x} * p.low) >> 64);
}
uint128 mul_lower128(uint64_t x, const Power& p) {
  const uint128 low = uint128{x} * p.low;
  return (uint128{x * p.high + static_cast<uint64_t>(low >> 64)} << 64) | static_cast<uint64_t>(low);
}

// The parity of the whole part of x · p · 2^beta / 2^128 and whether its
// fraction is zero.
struct Parity {
  bool odd;
  bool whole;
};
Parity mul_parity(uint64_t x, const Power& p, int beta) {
  const uint128 r = mul_lower128(x, p);
  const uint64_t high = static_cast<uint64_t>(r >> 64), low = static_cast<uint64_t>(r);
  return {((high >> (64 - beta)) & 1) != 0, ((high << beta) | (low >> (64 - beta))) == 0};
}

// Only a decimal found with the larger divisor (or a whole number) can end
// in zeros: one found with the smaller would then be a multiple of the
// larger in the interval, which the first step looks for.
Decimal strip(uint64_t digits, int exponent) {
  while (digits % 10 == 0) {
    digits /= 10;
    ++exponent;
  }
  return {digits, exponent};
}

// v = fc · 2^e with the usual interval, half an ulp each side, its ends
// included when fc is even (reading rounds to even).
Decimal nearest(uint64_t fc, int e) {
  const bool include_ends = (fc & 1) == 0;
  const int minus_k = floor_log10_pow2(e) - kKappa;
  const Power& p = power(-minus_k);
  const int beta = e + floor_log2_pow10(-minus_k);
  // The interval's width times 10^-minus_k: 10^kappa <= delta < 10^(kappa+1).
  const uint32_t delta = static_cast<uint32_t>(p.high >> (63 - beta));
  const uint64_t two_fc = fc << 1;
  // z: the right end times 10^-minus_k.
  const uint128 zr = mul_upper128((two_fc | 1) << beta, p);
  const uint64_t z = static_cast<uint64_t>(zr >> 64);
  const bool z_whole = static_cast<uint64_t>(zr) == 0;

  // The multiple of 10^(kappa+1) just below z, when it is in the interval.
  uint64_t significand = z / kBigDivisor;
  uint32_t r = static_cast<uint32_t>(z - kBigDivisor * significand);
  bool big = false;
  if (r < delta) {
    if (r == 0 && z_whole && !include_ends) {
      // z itself, excluded.
      --significand;
      r = kBigDivisor;
    } else {
      big = true;
    }
  } else if (r == delta) {
    // The left end: in or out by its fraction.
    const Parity x = mul_parity(two_fc - 1, p, beta);
    big = x.odd || (x.whole && include_ends);
  }
  if (big) return strip(significand, minus_k + kKappa + 1);

  // Else the multiple of 10^kappa nearest v: y = v · 10^-minus_k is about
  // z - delta/2, refined by the parity of y's whole part.
  significand *= 10;
  uint32_t dist = r - (delta / 2) + (kSmallDivisor / 2);
  const bool approx_y_odd = ((dist ^ (kSmallDivisor / 2)) & 1) != 0;
  const uint32_t q = dist / kSmallDivisor;
  const bool divisible = q * kSmallDivisor == dist;
  significand += q;
  if (divisible) {
    const Parity y = mul_parity(two_fc, p, beta);
    if (y.odd != approx_y_odd) --significand;
    else if (y.whole && (significand & 1)) --significand;  // a tie: the even one
  }
  return {significand, minus_k + kKappa};
}

// v = 2^52 · 2^e, whose interval below is half as wide as above.
Decimal nearest_shorter(int e) {
  const int minus_k = floor_log10_three_quarters_pow2(e);
  const int beta = e + floor_log2_pow10(-minus_k);
  const Power& p = power(-minus_k);
  uint64_t xi = (p.high - (p.high >> (kSignificandBits + 2))) >> (64 - kSignificandBits - 1 - beta);
  const uint64_t zi = (p.high + (p.high >> (kSignificandBits + 1))) >> (64 - kSignificandBits - 1 - beta);
  // Both ends are included (the significand is even); the left end scaled is
  // whole only for these two exponents.
  if (e < 2 || e > 3) ++xi;
  const uint64_t shorter = zi / 10;
  if (shorter * 10 >= xi) return strip(shorter, minus_k + 1);
  uint64_t significand = ((p.high >> (64 - kSignificandBits - 2 - beta)) + 1) / 2;
  // v lies exactly between two candidates only for this exponent.
  if ((significand & 1) && e == -77) --significand;
  else if (significand < xi) ++significand;
  return {significand, minus_k};
}

}  // namespace

Decimal shortest_decimal(double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  const uint64_t t = bits & ((uint64_t{1} << kSignificandBits) - 1);
  const int be = static_cast<int>((bits >> kSignificandBits) & 0x7FF);
  if (be == 0) return nearest(t, kMinExponent);
  const int e = be - 1 + kMinExponent;
  const uint64_t fc = t | (uint64_t{1} << kSignificandBits);
  // A whole number below 2^53 is its own shortest form.
  if (e < 0 && e > -53) {
    const uint64_t f = fc >> -e;
    if (f << -e == fc) return strip(f, 0);
  }
  if (t == 0 && be > 1) return nearest_shorter(e);
  return nearest(fc, e);
}

}  // namespace brelmor::json::detail
