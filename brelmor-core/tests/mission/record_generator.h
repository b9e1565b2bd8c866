// Builds varied records from a seeded generator, for write-then-read checks
// and measurements: texts with escapes and non-ASCII letters, numbers of
// every magnitude, absent and present optional members, dates over a wide
// span with and without fractions.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "brelmor/core/mission/bubble.h"
#include "brelmor/core/mission/client_device.h"
#include "brelmor/core/mission/mission.h"

namespace brelmor::mission::testing {

using model::Position;
using model::TacticalZone;
using model::ZoneShape;

// One random engine feeds all the methods, so a record depends on the seed and on each draw made
// before it. Adding, removing or reordering a draw changes whatever is generated afterwards. The
// engine's sequence is fixed by the C++ standard but the distributions' results are not, so the
// same seed may give other records with another standard library.
class RecordGenerator {
 public:
  explicit RecordGenerator(uint32_t seed) : rng_(seed) {}

  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
  // Both ends are included: count(2) gives 0, 1 or 2. Used as an index it therefore needs the size
  // minus one, and used as a list size it can give an empty list.
  size_t count(size_t max) { return std::uniform_int_distribution<size_t>(0, max)(rng_); }

  std::string text(size_t max_len = 12) {
    // Pieces are appended whole, so max_len limits their number and not the bytes: a single euro
    // sign already takes three bytes in UTF-8. Quote, backslash, newline, tab and \x01 are there
    // because JSON requires them to be escaped.
    static const char* pieces[] = {"a", "Z", "7", " ", "\"", "\\", "/", "\n", "\t", "\x01", "\x7f",
                                   "é", "ß", "€", "🚢", "-", "_", "Ä"};
    std::string s;
    size_t n = count(max_len);
    for (size_t i = 0; i < n; ++i) s += pieces[count(std::size(pieces) - 1)];
    return s;
  }

  double number() {
    switch (count(4)) {
      case 0:
        // The conversion to a signed type has to come before the subtraction. A draw of 5 gives
        // -995, whereas in size_t it would wrap round to a huge positive number.
        return static_cast<double>(static_cast<int64_t>(count(2000)) - 1000);
      case 1:
        return std::uniform_real_distribution<double>(-180, 180)(rng_);
      case 2:
        return std::ldexp(std::uniform_real_distribution<double>(1, 2)(rng_),
                          static_cast<int>(count(120)) - 60);
      case 3:
        return -std::ldexp(std::uniform_real_distribution<double>(1, 2)(rng_),
                           static_cast<int>(count(200)) - 100);
      default: {
        // Any finite bit pattern.
        for (;;) {
          uint64_t bits = std::uniform_int_distribution<uint64_t>()(rng_);
          double d;
          std::memcpy(&d, &bits, sizeof d);
          // Infinities and NaN are drawn again, since JSON has no number for them and NaN would
          // not compare equal after reading back.
          if (std::isfinite(d)) return d;
        }
      }
    }
  }

  std::optional<double> maybe_number() { return chance(50) ? std::optional<double>(number()) : std::nullopt; }

  DateTime date() {
    int64_t seconds;
    // One date in ten comes from the wide range, roughly the years -565 to 14645. The others lie
    // between 1970 and 2096.
    if (chance(10)) {
      // Years before 0 and after 9999 too.
      seconds = std::uniform_int_distribution<int64_t>(-80'000'000'000LL, 400'000'000'000LL)(rng_);
    } else {
      seconds = std::uniform_int_distribution<int64_t>(0, 4'000'000'000LL)(rng_);
    }
    uint32_t nanos = 0;
    // Draws 0 and 3 leave the nanoseconds at zero, so about half the dates have no fraction. Draw
    // 1 gives whole milliseconds, for example 500 becomes 500'000'000, and draw 2 gives up to nine
    // digits.
    switch (count(3)) {
      case 1:
        nanos = static_cast<uint32_t>(count(999)) * 1'000'000;
        break;
      case 2:
        nanos = static_cast<uint32_t>(count(999'999'999));
        break;
      default:
        break;
    }
    // The result is dereferenced without a check, so the ranges above must stay within what
    // from_unix accepts.
    return *DateTime::from_unix(seconds, nanos);
  }

  Position position() {
    Position p;
    p.latitude = number();
    p.longitude = number();
    p.altitude_m = maybe_number();
    p.speed_knots = maybe_number();
    p.course_deg = maybe_number();
    p.heading_deg = maybe_number();
    p.timestamp = date();
    return p;
  }

  ClientDevice device() {
    ClientDevice d;
    d.id = text();
    d.callsign = text();
    d.status = static_cast<DeviceStatus>(count(2));
    // The whole range of the byte is used, not just 0 to 100. The draw is made in size_t because
    // the standard distribution is not defined for uint8_t.
    if (chance(50)) d.battery_percent = static_cast<uint8_t>(count(255));
    d.gps_fix = chance(50);
    d.ais_active = chance(50);
    if (chance(50)) d.last_position = position();
    d.last_seen = date();
    if (chance(50)) d.ip_address = text();
    return d;
  }

  std::vector<std::array<double, 2>> pairs(size_t max) {
    std::vector<std::array<double, 2>> out(count(max));
    // Braces fix the order of evaluation from left to right, so the first number of a pair is also
    // drawn first.
    for (auto& p : out) p = {number(), number()};
    return out;
  }

  std::vector<std::string> texts(size_t max) {
    std::vector<std::string> out(count(max));
    for (auto& s : out) s = text();
    return out;
  }

  TacticalZone zone() {
    TacticalZone z;
    z.id = text();
    z.name = text();
    z.zone_type = text();
    // The shape is drawn independently of the coordinates. A zone may lack the centre or corners
    // its shape would call for, so these records suit checks of reading and writing, not of
    // geometry.
    z.shape = static_cast<ZoneShape>(count(2));
    z.color = text();
    z.center_lat = maybe_number();
    z.center_lon = maybe_number();
    z.radius_nm = maybe_number();
    z.min_lat = maybe_number();
    z.min_lon = maybe_number();
    z.max_lat = maybe_number();
    z.max_lon = maybe_number();
    z.points = pairs(6);
    if (chance(50)) z.remarks = text();
    z.created_at = date();
    return z;
  }

  TacticalBubble bubble() {
    TacticalBubble b;
    b.id = text();
    b.name = text();
    BubbleGeometry& g = b.geometry;
    g.shape = static_cast<ZoneShape>(count(2));
    g.center_lat = maybe_number();
    g.center_lon = maybe_number();
    g.radius_nm = maybe_number();
    g.min_lat = maybe_number();
    g.min_lon = maybe_number();
    g.max_lat = maybe_number();
    g.max_lon = maybe_number();
    g.points = pairs(6);
    b.osc_id = text();
    b.unit_ids = texts(5);
    b.created_by = text();
    b.created_at = date();
    return b;
  }

  MissionWaypoint waypoint() {
    MissionWaypoint p;
    p.name = text();
    p.latitude = number();
    p.longitude = number();
    p.landmark_ids = texts(3);
    p.observations = text(40);
    p.course_override = maybe_number();
    p.distance_override = maybe_number();
    return p;
  }

  MissionBriefing briefing() {
    MissionBriefing b;
    b.captured_at = date();
    b.source = text();
    b.wind_speed_kts = number();
    b.wind_direction_deg = number();
    b.wind_gusts_kts = number();
    b.beaufort = static_cast<uint8_t>(count(255));
    b.beaufort_label = text();
    b.wave_height_m = number();
    b.swell_height_m = number();
    b.swell_direction_deg = number();
    b.swell_period_s = number();
    b.douglas_degree = static_cast<uint8_t>(count(255));
    b.sea_state_label = text();
    b.current_speed_kts = number();
    b.current_direction_deg = number();
    b.air_temperature_c = maybe_number();
    b.pressure_hpa = maybe_number();
    b.ais_vessels = std::uniform_int_distribution<uint32_t>()(rng_);
    return b;
  }

  MissionDebrief debrief() {
    MissionDebrief d;
    d.started_at = date();
    // Drawn separately from started_at, so a debrief may end before it starts.
    d.ended_at = date();
    d.report = text(80);
    d.fuel_used_l = maybe_number();
    d.distance_nm = number();
    d.route = pairs(10);
    d.contacts.resize(count(4));
    for (auto& c : d.contacts) {
      c.track_id = text();
      c.label = text();
      c.track_type = text();
      c.classification = text();
      c.first_seen = date();
    }
    return d;
  }

  // Sizes may be fixed for measurements; otherwise they vary.
  Mission mission(std::optional<size_t> waypoints = std::nullopt, std::optional<size_t> crew = std::nullopt,
                  bool all_parts = false) {
    Mission m;
    m.id = text();
    m.unit_id = text();
    m.title = text(30);
    m.scheduled_at = date();
    m.time_zone = text(2);
    m.declination_deg = number();
    m.speeds_kn.resize(count(6));
    for (auto& s : m.speeds_kn) s = number();
    m.cruise_speed_kn = number();
    m.fuel_lph = maybe_number();
    m.fuel_margin_pct = number();
    // A fixed size skips the draw that count would make, so the same seed gives a different
    // mission from here on than a call without sizes.
    m.waypoints.resize(waypoints ? *waypoints : count(8));
    for (auto& p : m.waypoints) p = waypoint();
    m.tide.port = text();
    m.tide.coefficient = text(3);
    m.tide.entries.resize(all_parts ? 8 : count(8));
    for (auto& e : m.tide.entries) e = {text(), number()};
    m.notes = text(100);
    // The bound matches draft, sent and done, numbered from 0. A fourth status would not be
    // generated until it is raised.
    m.status = static_cast<MissionStatus>(count(2));
    m.created_by = text();
    m.created_at = date();
    m.updated_at = date();
    // With all_parts set, the short circuit skips the draw of chance as well. The flag covers
    // sent_at, zone, briefing and debrief; values from maybe_number, such as fuel_lph, may still
    // be absent.
    if (all_parts || chance(50)) m.sent_at = date();
    if (all_parts || chance(50)) m.zone = zone();
    m.crew.resize(crew ? *crew : count(12));
    for (auto& c : m.crew) c = {text(), text()};
    if (all_parts || chance(50)) m.briefing = briefing();
    if (all_parts || chance(50)) m.debrief = debrief();
    return m;
  }

 private:
  std::mt19937_64 rng_;
};

}  // namespace brelmor::mission::testing
