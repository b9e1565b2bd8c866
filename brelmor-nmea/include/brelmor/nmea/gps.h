// Readings of the three position sentences the station uses (RMC, GGA, VTG),
// whatever their talker. A line is used whole or not at all: any malformed
// part makes the result "nothing", and the reasons are not told apart.
#pragma once

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace brelmor::nmea {

// A position fix from RMC or GGA. It carries no time: whoever applies it
// stamps it with the local clock.
struct GpsFix {
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
  std::optional<double> altitude_m;
  std::optional<double> speed_knots;
  std::optional<double> course_deg;
  std::optional<double> heading_deg;
  friend bool operator==(const GpsFix&, const GpsFix&) = default;
};

// Course and speed from VTG.
struct VtgReading {
  std::optional<double> course_true;
  std::optional<double> speed_knots;
  friend bool operator==(const VtgReading&, const VtgReading&) = default;
};

// What one line gives: nothing, a fix, or a VTG reading.
using GpsSentence = std::variant<std::monostate, GpsFix, VtgReading>;

// "ddmm.mmm" (or "dddmm.mmm") and a hemisphere: degrees plus minutes / 60,
// negated for a one-letter hemisphere "S" or "W" (either case). Absent when
// either text is empty, the value is unreadable or the minutes are not in
// [0, 60). The degrees are not bounded here: the sentence reader does that.
std::optional<double> parse_coordinate(std::string_view value, std::string_view hemisphere);

// Fields of a VTG sentence (field 0 is the talker and type): course true in
// field 1, speed in knots in field 5. Absent with fewer than 9 fields.
std::optional<VtgReading> parse_vtg_fields(const std::vector<std::string_view>& fields);

// Decodes one "$" line (white space around it is ignored). RMC needs status
// "A", GGA a fix quality above 0; both need a readable position within
// ±90° of latitude and ±180° of longitude.
GpsSentence parse_gps_sentence(std::string_view line);

// Whether a decoded sentence may count as a GPS fix (refresh the time of the
// last fix): every RMC or GGA fix does, since the decoder already refused
// RMC without status "A" and GGA of quality 0; a VTG reading does only when
// it holds a number (course or speed), because receivers without a fix send
// VTG sentences with empty fields.
bool carries_gps_fix(const GpsSentence& sentence);

}  // namespace brelmor::nmea
