/*
 * Turns one complete armoured payload into an AisMessage. decode_ais_payload unpacks the
 * characters, reads the type and MMSI, then checks the minimum length for that type before reading
 * its fields. The position layouts differ in where their block starts, so they share
 * decode_ais_position, which takes its coordinates from decode_ais_lat_lon. Fields that a type
 * does not fill keep their defaults, so callers must go by kind.
 */
#include "brelmor/nmea/ais_message.h"

#include <cmath>

namespace brelmor::nmea {

namespace {

// Raw units per degree: 60 minutes of 10000 parts each, so raw 29100000 is 48.5 degrees.
constexpr double kMinuteTenThousandths = 600000.0;

// Minimum length in bits of each decoded type.
constexpr std::size_t kPositionBits = 168;
constexpr std::size_t kStaticVoyageBits = 420;
constexpr std::size_t kExtendedBits = 300;
constexpr std::size_t kStaticDataBits = 40;

}  // namespace

bool AisPosition::available() const {
  return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90.0 &&
         std::fabs(longitude) <= 180.0;
}

LatLon decode_ais_lat_lon(const AisBits& bits, std::size_t offset) {
  // Longitude at +11 (28 bits), latitude at +39 (27 bits) in a position block.
  double lon = bits.signed_field(offset + 11, 28) / kMinuteTenThousandths;
  // Both coordinates are two's complement, so south and west come out negative.
  double lat = bits.signed_field(offset + 39, 27) / kMinuteTenThousandths;
  return {lat, lon};
}

AisPosition decode_ais_position(const AisBits& bits, std::size_t offset) {
  AisPosition p;
  LatLon ll = decode_ais_lat_lon(bits, offset);
  p.latitude = ll.latitude;
  p.longitude = ll.longitude;
  uint32_t speed = bits.unsigned_field(offset, 10);
  uint32_t course = bits.unsigned_field(offset + 66, 12);
  uint32_t heading = bits.unsigned_field(offset + 78, 9);
  // The "not available" tests use the raw integers, before scaling: 1022 still gives 102.2 knots,
  // while 1023 leaves the speed absent.
  if (speed != 1023) p.speed_knots = speed / 10.0;
  if (course < 3600) p.course_deg = course / 10.0;
  if (heading != 511) p.heading_deg = static_cast<double>(heading);
  return p;
}

Expected<AisMessage, AisDecodeError> decode_ais_payload(std::string_view payload) {
  AisBits bits;
  if (!dearmour_into(payload, bits)) return Unexpected{AisDecodeError::bad_character};
  // Type (6 bits), two skipped bits and MMSI (30) make 38, so at least seven characters are
  // needed.
  if (bits.size() < 38) return Unexpected{AisDecodeError::too_short};

  AisMessage m;
  m.message_type = static_cast<uint8_t>(bits.unsigned_field(0, 6));
  m.mmsi = bits.unsigned_field(8, 30);
  auto need = [&](std::size_t n) { return bits.size() >= n; };
  switch (m.message_type) {
    case 1:
    case 2:
    case 3:
      if (!need(kPositionBits)) return Unexpected{AisDecodeError::too_short};
      m.kind = AisKind::position_report;
      m.position = decode_ais_position(bits, 50);
      return m;
    case 4:
      if (!need(kPositionBits)) return Unexpected{AisDecodeError::too_short};
      // The position is not decoded and stays 0, 0, which available() accepts; only kind tells
      // that it is not a report.
      m.kind = AisKind::base_station_report;
      return m;
    case 5:
      if (!need(kStaticVoyageBits)) return Unexpected{AisDecodeError::too_short};
      m.kind = AisKind::static_voyage_data;
      m.callsign = ais_text_field(bits, 70, 7);
      m.name = ais_text_field(bits, 112, 20);
      m.destination = ais_text_field(bits, 302, 20);
      return m;
    case 18:
      if (!need(kPositionBits)) return Unexpected{AisDecodeError::too_short};
      m.kind = AisKind::position_report;
      // The block starts four bits earlier than in types 1 to 3, which puts longitude at 57
      // instead of 61.
      m.position = decode_ais_position(bits, 46);
      return m;
    case 19:
      if (!need(kExtendedBits)) return Unexpected{AisDecodeError::too_short};
      m.kind = AisKind::extended_position_report;
      m.position = decode_ais_position(bits, 46);
      m.name = ais_text_field(bits, 143, 20);
      return m;
    case 24:
      if (!need(kStaticDataBits)) return Unexpected{AisDecodeError::too_short};
      // Bits 38 and 39 are the part number, the last bits that the 40-bit minimum covers.
      if (bits.unsigned_field(38, 2) == 0) {
        m.kind = AisKind::static_data_part_a;
        m.name = ais_text_field(bits, 40, 20);
      } else {
        m.kind = AisKind::static_data_part_b;
      }
      return m;
    default:
      return Unexpected{AisDecodeError::unsupported_type};
  }
}

}  // namespace brelmor::nmea
