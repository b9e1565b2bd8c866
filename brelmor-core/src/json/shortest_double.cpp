// Shortest round-trip digits by exact interval arithmetic on 126-bit scaled
// powers of ten (the "Schubfach" method): a few multiplications per number,
// where the standard library's conversion goes through its generic
// formatting machinery. The power table is computed once, exactly, with a
// small big-integer routine instead of being pasted in as constants.
#include "json/shortest_double.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace brelmor::json::detail {

namespace {

__extension__ typedef unsigned __int128 uint128;

constexpr int kMinK = -324;
constexpr int kMaxK = 292;
constexpr int kMinQ = -1074;
constexpr uint64_t kMinC = uint64_t{1} << 52;
constexpr uint64_t kMask63 = (uint64_t{1} << 63) - 1;

// floor(q·log10(2)), floor(q·log10(2) + log10(3/4)), floor(e·log2(10)),
// exact over the ranges used here.
int floor_log10_pow2(int q) { return static_cast<int>((int64_t{q} * 661'971'961'083LL) >> 41); }
int floor_log10_three_quarters_pow2(int q) {
  return static_cast<int>((int64_t{q} * 661'971'961'083LL - 274'743'187'321LL) >> 41);
}
int floor_log2_pow10(int e) { return static_cast<int>((int64_t{e} * 913'124'641'741LL) >> 38); }

uint64_t mul_high(uint64_t a, uint64_t b) { return static_cast<uint64_t>((uint128{a} * b) >> 64); }

struct Power {
  uint64_t g1;  // high 63 bits of g
  uint64_t g0;  // low 63 bits of g
};

// Little-endian base 2^32 natural number, just what the table needs.
struct Big {
  std::vector<uint32_t> limbs;
  void mul_small(uint32_t m) {
    uint64_t carry = 0;
    for (uint32_t& l : limbs) {
      uint64_t x = uint64_t{l} * m + carry;
      l = static_cast<uint32_t>(x);
      carry = x >> 32;
    }
    if (carry) limbs.push_back(static_cast<uint32_t>(carry));
  }
  void div_small(uint32_t d) {
    uint64_t rem = 0;
    for (size_t i = limbs.size(); i-- > 0;) {
      uint64_t x = (rem << 32) | limbs[i];
      limbs[i] = static_cast<uint32_t>(x / d);
      rem = x % d;
    }
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }
  void shift_left(int n) {
    const int words = n / 32, bits = n % 32;
    std::vector<uint32_t> out(limbs.size() + static_cast<size_t>(words) + 1, 0);
    for (size_t i = 0; i < limbs.size(); ++i) {
      uint64_t x = uint64_t{limbs[i]} << bits;
      out[i + static_cast<size_t>(words)] |= static_cast<uint32_t>(x);
      out[i + static_cast<size_t>(words) + 1] |= static_cast<uint32_t>(x >> 32);
    }
    limbs = std::move(out);
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }
  void shift_right(int n) {
    const size_t words = static_cast<size_t>(n / 32);
    const int bits = n % 32;
    if (words >= limbs.size()) {
      limbs.clear();
      return;
    }
    std::vector<uint32_t> out(limbs.size() - words, 0);
    for (size_t i = 0; i < out.size(); ++i) {
      uint64_t x = limbs[i + words];
      if (i + words + 1 < limbs.size()) x |= uint64_t{limbs[i + words + 1]} << 32;
      out[i] = static_cast<uint32_t>(x >> bits);
    }
    limbs = std::move(out);
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }
  uint128 low128() const {
    uint128 v = 0;
    for (size_t i = 0; i < 4 && i < limbs.size(); ++i) v |= uint128{limbs[i]} << (32 * i);
    return v;
  }
};

// g(k) = floor(10^-k · 2^-r) + 1 with r = floor_log2_pow10(-k) - 125, so that
// 2^125 <= g < 2^126.
std::array<Power, kMaxK - kMinK + 1> build_table() {
  std::array<Power, kMaxK - kMinK + 1> table{};
  for (int k = kMinK; k <= kMaxK; ++k) {
    const int e = -k;
    const int r = floor_log2_pow10(e) - 125;
    Big n;
    if (e >= 0) {
      n.limbs = {1};
      for (int i = 0; i < e; ++i) n.mul_small(10);
      if (r < 0) n.shift_left(-r);
      else n.shift_right(r);
    } else {
      n.limbs = {1};
      n.shift_left(-r);
      for (int i = 0; i < -e; ++i) n.div_small(10);
    }
    const uint128 g = n.low128() + 1;
    table[static_cast<size_t>(k - kMinK)] = {static_cast<uint64_t>(g >> 63), static_cast<uint64_t>(g) & kMask63};
  }
  return table;
}

const Power& power(int k) {
  static const std::array<Power, kMaxK - kMinK + 1> table = build_table();
  return table[static_cast<size_t>(k - kMinK)];
}

// Rounds g·cp / 2^127 to odd.
uint64_t round_to_odd(uint64_t g1, uint64_t g0, uint64_t cp) {
  const uint64_t x1 = mul_high(g0, cp);
  const uint64_t y0 = g1 * cp;
  const uint64_t y1 = mul_high(g1, cp);
  const uint64_t z = (y0 >> 1) + x1;
  const uint64_t vbp = y1 + (z >> 63);
  return vbp | (((z & kMask63) + kMask63) >> 63);
}

Decimal strip(uint64_t f, int e) {
  while (f % 10 == 0) {
    f /= 10;
    ++e;
  }
  return {f, e};
}

// v = c · 2^q.
Decimal to_decimal(int q, uint64_t c) {
  const uint64_t out = c & 1;
  const uint64_t cb = c << 2;
  const uint64_t cbr = cb + 2;
  uint64_t cbl;
  int k;
  if (c != kMinC || q == kMinQ) {
    cbl = cb - 2;
    k = floor_log10_pow2(q);
  } else {
    cbl = cb - 1;
    k = floor_log10_three_quarters_pow2(q);
  }
  const int h = q + floor_log2_pow10(-k) + 2;
  const Power& g = power(k);
  const uint64_t vb = round_to_odd(g.g1, g.g0, cb << h);
  const uint64_t vbl = round_to_odd(g.g1, g.g0, cbl << h);
  const uint64_t vbr = round_to_odd(g.g1, g.g0, cbr << h);
  const uint64_t s = vb >> 2;
  // One digit fewer may also lie in the interval (for subnormals even when
  // s has only two digits): try the two multiples of ten around s.
  if (s >= 10) {
    const uint64_t sp10 = 10 * mul_high(s, uint64_t{115'292'150'460'684'698} << 4);
    const uint64_t tp10 = sp10 + 10;
    const bool upin = vbl + out <= sp10 << 2;
    const bool wpin = (tp10 << 2) + out <= vbr;
    if (upin != wpin) return strip(upin ? sp10 : tp10, k);
  }
  const uint64_t t = s + 1;
  const bool uin = vbl + out <= s << 2;
  const bool win = (t << 2) + out <= vbr;
  if (uin != win) return strip(uin ? s : t, k);
  const int64_t cmp = static_cast<int64_t>(vb - ((s + t) << 1));
  return strip(cmp < 0 || (cmp == 0 && (s & 1) == 0) ? s : t, k);
}

}  // namespace

Decimal shortest_decimal(double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  const uint64_t t = bits & ((uint64_t{1} << 52) - 1);
  const int bq = static_cast<int>((bits >> 52) & 0x7FF);
  if (bq != 0) {
    const int mq = -kMinQ + 1 - bq;
    const uint64_t c = kMinC | t;
    // A whole number below 2^53 is its own shortest form.
    if (mq > 0 && mq < 53) {
      const uint64_t f = c >> mq;
      if (f << mq == c) return strip(f, 0);
    }
    return to_decimal(-mq, c);
  }
  return to_decimal(kMinQ, t);
}

}  // namespace brelmor::json::detail
