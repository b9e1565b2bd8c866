#include "brelmor/nmea/ais_encode.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "brelmor/nmea/sentence.h"

namespace brelmor::nmea {

namespace {

constexpr std::size_t kBits = 168;

class BitWriter {
 public:
  void put(std::size_t offset, unsigned width, uint64_t value) {
    for (unsigned i = 0; i < width; ++i) bits_[offset + i] = (value >> (width - 1 - i)) & 1;
  }
  // Six bits at a time, most significant first: 0..39 → "0".."W",
  // 40..63 → "`".."w".
  std::string armour() const {
    std::string out;
    out.reserve(kBits / 6);
    for (std::size_t i = 0; i < kBits; i += 6) {
      unsigned v = 0;
      for (std::size_t j = 0; j < 6; ++j) v = (v << 1) | bits_[i + j];
      out += static_cast<char>(v > 39 ? v + 56 : v + 48);
    }
    return out;
  }

 private:
  std::array<uint8_t, kBits> bits_{};
};

// Truncated toward zero and saturated to the signed 32-bit range;
// not-a-number gives 0.
int32_t saturate_i32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

// Truncated toward zero, at least 0, saturated to the unsigned 32-bit range;
// not-a-number gives 0.
uint32_t saturate_u32(double x) {
  if (std::isnan(x) || x <= 0) return 0;
  if (x >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(x);
}

}  // namespace

std::string encode_ais_position(const SimulatedVessel& v) {
  BitWriter w;
  w.put(0, 6, 1);  // message type
  w.put(8, 30, v.mmsi);
  double speed = std::isnan(v.speed) ? 1022.0 : std::fmin(std::fmax(v.speed * 10.0, 0.0), 1022.0);
  w.put(50, 10, static_cast<uint32_t>(speed));
  w.put(60, 1, 1);  // position accuracy
  w.put(61, 28, static_cast<uint32_t>(saturate_i32(v.longitude * 600000.0)) & 0x0fffffffu);
  w.put(89, 27, static_cast<uint32_t>(saturate_i32(v.latitude * 600000.0)) & 0x07ffffffu);
  w.put(116, 12, saturate_u32(v.course * 10.0) & 0x0fffu);
  w.put(128, 9, saturate_u32(std::round(v.course)) % 360);
  return wrap_sentence("!AIVDM,1,1,,A," + w.armour() + ",0*");
}

}  // namespace brelmor::nmea
