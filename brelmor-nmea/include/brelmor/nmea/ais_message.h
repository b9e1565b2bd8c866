// Decoding of the AIS message types the station uses (ITU-R M.1371 layouts):
// position reports 1, 2, 3 and 18, base station report 4, static and voyage
// data 5, extended position report 19, static data 24 (parts A and B).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brelmor/core/result.h"
#include "brelmor/nmea/ais_bits.h"

namespace brelmor::nmea {

// A reported position with its optional motion. It carries no time: whoever
// applies it stamps it with the local clock.
struct AisPosition {
  double latitude = 0;   // degrees, raw / 600000 (91 means "not available")
  double longitude = 0;  // degrees, raw / 600000 (181 means "not available")
  std::optional<double> speed_knots;  // absent for raw 1023 ("not available")
  std::optional<double> course_deg;   // absent for raw 3600 and above
  std::optional<double> heading_deg;  // absent for raw 511; 360..510 kept as sent

  // False for the "not available" values 91 and 181 and anything outside
  // ±90 / ±180: such a report must not move a track.
  bool available() const;
  friend bool operator==(const AisPosition&, const AisPosition&) = default;
};

enum class AisKind {
  position_report,           // types 1, 2, 3, 18
  base_station_report,       // type 4
  static_voyage_data,        // type 5
  extended_position_report,  // type 19
  static_data_part_a,        // type 24, part number 0
  static_data_part_b,        // type 24, any other part number
};

struct AisMessage {
  AisKind kind = AisKind::position_report;
  uint8_t message_type = 0;
  uint32_t mmsi = 0;
  AisPosition position;     // position_report and extended_position_report
  std::string callsign;     // static_voyage_data
  std::string name;         // static_voyage_data, extended_position_report, static_data_part_a
  std::string destination;  // static_voyage_data
};

// Latitude and longitude of a position block starting at `offset`.
struct LatLon {
  double latitude;
  double longitude;
};
LatLon decode_ais_lat_lon(const AisBits& bits, std::size_t offset);

// The position block at `offset`: speed (10 bits), accuracy (1), longitude
// (28), latitude (27), course (12), heading (9).
AisPosition decode_ais_position(const AisBits& bits, std::size_t offset);

// De-armours and decodes one complete payload.
Expected<AisMessage, AisDecodeError> decode_ais_payload(std::string_view payload);

}  // namespace brelmor::nmea
