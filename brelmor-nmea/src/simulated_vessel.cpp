/*
 * Supplies an own ship and three targets with fixed starting states, moves them by dead reckoning,
 * and formats a state as an RMC sentence. advance_vessel changes a vessel in place by one second
 * of travel, while the sentence function reads it without changing it, so a caller advances first
 * and formats afterwards to report the new position.
 */
#include "brelmor/nmea/simulated_vessel.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "brelmor/nmea/sentence.h"

namespace brelmor::nmea {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

// Fixed-point text of `value` with `decimals` decimals, left-padded with
// zeros to `width` characters; never depends on the locale.
void append_fixed(std::string& out, double value, int decimals, std::size_t width) {
  // Room for the widest double in fixed notation: a sign, 309 integer digits, the point and the
  // few decimals asked for here.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) end = buf;
  std::size_t n = static_cast<std::size_t>(end - buf);
  bool negative = n > 0 && buf[0] == '-';
  if (negative) out += '-';
  std::size_t digits = negative ? n - 1 : n;
  // The sign counts towards the width: -1.5 with one decimal and width 6 becomes "-001.5".
  std::size_t pad_to = negative && width > 0 ? width - 1 : width;
  if (digits < pad_to) out.append(pad_to - digits, '0');
  out.append(negative ? buf + 1 : buf, digits);
}

// Whole degrees and minutes of the absolute value of a coordinate.
void append_coordinate(std::string& out, double value, std::size_t degree_digits, char positive,
                       char negative) {
  double magnitude = std::isfinite(value) ? std::fabs(value) : 0.0;
  double degrees = std::floor(magnitude);
  append_fixed(out, degrees, 0, degree_digits);
  // Width 6 is "mm.mmm": latitude 48.35 gives "48" and then "21.000", hence "4821.000,N".
  append_fixed(out, (magnitude - degrees) * 60.0, 3, 6);
  out += ',';
  // NaN fails the >= 0 test, so the finite test is what gives it the positive letter.
  out += value >= 0 || !std::isfinite(value) ? positive : negative;
}

SimulatedVessel vessel(const char* name, const char* callsign, uint32_t mmsi, double lat, double lon,
                       double speed, double course) {
  return SimulatedVessel{name, callsign, lat, lon, speed, course, mmsi};
}

}  // namespace

SimulatedVessel simulated_own_ship() {
  return vessel("PATROUILLEUR-01", "FNTV", 227001000, 48.35, -4.55, 12.0, 250.0);
}

std::array<SimulatedVessel, 3> simulated_targets() {
  SimulatedVessel own = simulated_own_ship();
  std::array<SimulatedVessel, 3> t = {
      new_simulated_vessel(own, 227006140, "LE GUILVINEC", "FGD4123"),
      new_simulated_vessel(own, 228123000, "ARMOR CARGO", "FHJ8"),
      new_simulated_vessel(own, 227778900, "VEDETTE SNSM", "FQ2241"),
  };
  // Latitude, longitude, speed and course for each target, replacing the values copied from the
  // own ship.
  const double start[3][4] = {{48.32, -4.65, 9.5, 300.0}, {48.42, -4.80, 14.0, 180.0}, {48.28, -4.50, 6.0, 45.0}};
  for (std::size_t i = 0; i < t.size(); ++i) {
    t[i].latitude = start[i][0];
    t[i].longitude = start[i][1];
    t[i].speed = start[i][2];
    t[i].course = start[i][3];
  }
  return t;
}

SimulatedVessel new_simulated_vessel(const SimulatedVessel& from, uint32_t mmsi, std::string name,
                                     std::string callsign) {
  SimulatedVessel v = from;
  v.mmsi = mmsi;
  v.name = std::move(name);
  v.callsign = std::move(callsign);
  return v;
}

void advance_vessel(SimulatedVessel& v) {
  double distance = v.speed / 3600.0;  // nautical miles in one second
  double course = v.course * kDegreesToRadians;
  // Kept from before the move so that the longitude step uses the starting latitude. A nautical
  // mile is 1/60 degree of latitude, but degrees of longitude shrink with the cosine: at latitude
  // 60 the same mile covers twice as many.
  double latitude = v.latitude;
  v.latitude = latitude + distance * std::cos(course) / 60.0;
  v.longitude = v.longitude + distance * std::sin(course) / (60.0 * std::cos(latitude * kDegreesToRadians));
}

std::string simulated_rmc_sentence(const SimulatedVessel& v) {
  std::string s = "$GPRMC,120000,A,";
  append_coordinate(s, v.latitude, 2, 'N', 'S');
  s += ',';
  append_coordinate(s, v.longitude, 3, 'E', 'W');
  s += ',';
  append_fixed(s, v.speed, 1, 0);
  s += ',';
  append_fixed(s, v.course, 1, 0);
  // wrap_sentence drops this trailing '*' and appends its own with the checksum.
  s += ",041026,003.0,W*";
  return wrap_sentence(s);
}

}  // namespace brelmor::nmea
