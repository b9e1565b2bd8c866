// A natural number of a fixed count of base-2^32 limbs, just enough to
// compute tables of scaled powers of ten and five exactly at compile time
// (instead of pasting them in as constants).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace brelmor::json::detail {

__extension__ typedef unsigned __int128 uint128;

template <size_t Limbs>
struct BigNatural {
  std::array<uint32_t, Limbs> limb{};

  static constexpr BigNatural power_of_two(int e) {
    BigNatural n;
    n.limb[static_cast<size_t>(e / 32)] = uint32_t{1} << (e % 32);
    return n;
  }
  constexpr int bit_width() const {
    for (int i = static_cast<int>(limb.size()) - 1; i >= 0; --i) {
      if (limb[static_cast<size_t>(i)]) return 32 * i + std::bit_width(limb[static_cast<size_t>(i)]);
    }
    return 0;
  }
  // The 32 bits from bit `from` up (bits below 0 read as zero).
  constexpr uint32_t bits32(int from) const {
    if (from <= -32) return 0;
    uint64_t window = 0;
    for (int i = 1; i >= 0; --i) {
      const int at = (from >= 0 ? from / 32 : -1) + i;
      window = (window << 32) | (at >= 0 && at < static_cast<int>(limb.size()) ? limb[static_cast<size_t>(at)] : 0);
    }
    return static_cast<uint32_t>(window >> (from >= 0 ? from % 32 : from + 32));
  }
  // The 128 bits from bit `from` up.
  constexpr uint128 bits128(int from) const {
    uint128 v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 32) | bits32(from + 32 * i);
    return v;
  }
  // The same, and whether any bit below is set.
  constexpr uint128 bits_from(int from, bool& below) const {
    const uint128 v = bits128(from);
    below = false;
    for (int i = 0; i < from; i += 32) below = below || (bits32(i) << (i + 32 > from ? 32 - (from - i) : 0)) != 0;
    return v;
  }
  // Whether every bit from `low` up to `high` (excluded) is set.
  constexpr bool ones_between(int low, int high) const {
    for (int i = low; i < high; i += 32) {
      const int count = high - i < 32 ? high - i : 32;
      const uint32_t want = count == 32 ? ~uint32_t{0} : (uint32_t{1} << count) - 1;
      if ((bits32(i) & want) != want) return false;
    }
    return true;
  }
  constexpr void mul_small(uint32_t m) {
    uint64_t carry = 0;
    for (uint32_t& l : limb) {
      const uint64_t x = uint64_t{l} * m + carry;
      l = static_cast<uint32_t>(x);
      carry = x >> 32;
    }
  }
  constexpr void div_small(uint32_t d) {
    uint64_t rem = 0;
    for (size_t i = limb.size(); i-- > 0;) {
      const uint64_t x = (rem << 32) | limb[i];
      limb[i] = static_cast<uint32_t>(x / d);
      rem = x % d;
    }
  }
};

}  // namespace brelmor::json::detail
