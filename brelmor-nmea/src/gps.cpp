#include "brelmor/nmea/gps.h"

#include <array>

#include "brelmor/nmea/number.h"
#include "brelmor/nmea/sentence.h"

namespace brelmor::nmea {

namespace {

// An empty or unreadable optional number field is simply absent.
std::optional<double> optional_number(std::string_view field) { return parse_decimal(field); }

// Enough fields for every sentence we read (VTG reads up to field 5, RMC
// and GGA up to field 9); the count of the others is still known.
constexpr std::size_t kMaxFields = 16;

// A position the own ship can stand on: a noisy source that sends latitude
// 95 with a good checksum must not move it off the globe.
bool on_the_globe(double latitude, double longitude) {
  return latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0;
}

std::optional<GpsFix> read_rmc(const std::string_view* f, std::size_t n) {
  if (n < 10 || f[2] != "A") return std::nullopt;
  auto lat = parse_coordinate(f[3], f[4]);
  auto lon = parse_coordinate(f[5], f[6]);
  if (!lat || !lon || !on_the_globe(*lat, *lon)) return std::nullopt;
  GpsFix fix;
  fix.latitude = *lat;
  fix.longitude = *lon;
  fix.speed_knots = optional_number(f[7]);
  fix.course_deg = optional_number(f[8]);
  fix.heading_deg = fix.course_deg;
  return fix;
}

std::optional<GpsFix> read_gga(const std::string_view* f, std::size_t n) {
  if (n < 10) return std::nullopt;
  auto quality = parse_u8_decimal(f[6]);
  if (!quality || *quality == 0) return std::nullopt;
  auto lat = parse_coordinate(f[2], f[3]);
  auto lon = parse_coordinate(f[4], f[5]);
  if (!lat || !lon || !on_the_globe(*lat, *lon)) return std::nullopt;
  GpsFix fix;
  fix.latitude = *lat;
  fix.longitude = *lon;
  fix.altitude_m = optional_number(f[9]);
  return fix;
}

std::optional<VtgReading> read_vtg(const std::string_view* f, std::size_t n) {
  if (n < 9) return std::nullopt;
  return VtgReading{optional_number(f[1]), optional_number(f[5])};
}

}  // namespace

std::optional<double> parse_coordinate(std::string_view value, std::string_view hemisphere) {
  if (value.empty() || hemisphere.empty()) return std::nullopt;
  std::size_t point = value.find('.');
  if (point == std::string_view::npos || point < 2) return std::nullopt;
  // A cut inside a multi-byte character leaves a continuation byte first in
  // the minutes; such text is unreadable as a number anyway.
  auto degrees = parse_decimal(value.substr(0, point - 2));
  auto minutes = parse_decimal(value.substr(point - 2));
  if (!degrees || !minutes) return std::nullopt;
  // Minutes run from 0 to just under 60; anything else is a garbled field.
  if (!(*minutes >= 0.0 && *minutes < 60.0)) return std::nullopt;
  double result = *degrees + *minutes / 60.0;
  if (hemisphere.size() == 1) {
    char h = hemisphere[0];
    if (h == 'S' || h == 's' || h == 'W' || h == 'w') result = -result;
  }
  return result;
}

std::optional<VtgReading> parse_vtg_fields(const std::vector<std::string_view>& fields) {
  return read_vtg(fields.data(), fields.size());
}

GpsSentence parse_gps_sentence(std::string_view line) {
  if (line.size() > kMaxLineBytes) return {};
  line = trim_white_space(line);
  if (line.empty() || line.front() != '$' || !nmea_checksum_ok(line)) return {};
  std::array<std::string_view, kMaxFields> f;
  std::size_t n = split_fields_into(sentence_body(line, '$'), f.data(), f.size());
  if (f[0].size() < 3) return {};
  std::string_view type = f[0].substr(f[0].size() - 3);
  if (type == "RMC") {
    if (auto fix = read_rmc(f.data(), n)) return *fix;
  } else if (type == "GGA") {
    if (auto fix = read_gga(f.data(), n)) return *fix;
  } else if (type == "VTG") {
    if (auto vtg = read_vtg(f.data(), n)) return *vtg;
  }
  return {};
}

bool carries_gps_fix(const GpsSentence& sentence) {
  if (std::holds_alternative<GpsFix>(sentence)) return true;
  if (auto* vtg = std::get_if<VtgReading>(&sentence)) {
    return vtg->course_true.has_value() || vtg->speed_knots.has_value();
  }
  return false;
}

}  // namespace brelmor::nmea
