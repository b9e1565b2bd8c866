/*
 * Checks encode_ais_position by running its sentence back through the checksum test, the sentence
 * parser and the payload decoder, and comparing the result with the vessel that went in. A failure
 * here can therefore come from either direction. Random vessels cover the normal range, and a
 * table covers rounding, limits and values that are not numbers.
 */
#include "brelmor/nmea/ais_encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "brelmor/nmea/ais_message.h"
#include "brelmor/nmea/ais_sentence.h"
#include "brelmor/nmea/sentence.h"

namespace brelmor::nmea {
namespace {

// Expects rather than asserts, because gtest's ASSERT macros need a function returning void. After
// a failed step it returns a default message, so the caller's own comparisons may fail as well.
AisMessage decode_sentence(const std::string& line) {
  EXPECT_TRUE(nmea_checksum_ok(line)) << line;
  auto s = parse_ais_sentence(line);
  EXPECT_TRUE(s) << line;
  if (!s) return {};
  EXPECT_EQ(s->count, 1);
  EXPECT_EQ(s->channel, "A");
  auto m = decode_ais_payload(s->payload);
  EXPECT_TRUE(m) << line;
  return m ? *m : AisMessage{};
}

SimulatedVessel vessel(double lat, double lon, double speed, double course, uint32_t mmsi = 227006140) {
  SimulatedVessel v;
  v.latitude = lat;
  v.longitude = lon;
  v.speed = speed;
  v.course = course;
  v.mmsi = mmsi;
  return v;
}

TEST(EncodeAisPosition, SentenceShape) {
  std::string line = encode_ais_position(vessel(48.32, -4.65, 9.5, 300.0));
  // The 28 payload characters carry 168 bits, the length of a type 1 report; after them come the
  // fill count 0 and the checksum.
  ASSERT_EQ(line.size(), std::string("!AIVDM,1,1,,A,").size() + 28 + std::string(",0*hh").size());
  EXPECT_EQ(line.rfind("!AIVDM,1,1,,A,", 0), 0u);
  EXPECT_EQ(line.substr(line.size() - 5, 3), ",0*");
}

// Random vessels anywhere on the globe come back within the encoding's
// resolution: 1/600000 degree, truncated tenths of a knot and of a degree,
// and the course rounded to a whole degree for the heading.
TEST(EncodeAisPosition, RoundTripOfRandomVessels) {
  // The fixed seed repeats the same vessels on each run. Speed stops at 102.2, the highest the
  // field can report, and the bound 1 << 30 below keeps the MMSI within its 30 bits.
  std::mt19937_64 rng(61040);
  std::uniform_real_distribution<double> lat(-90.0, 90.0), lon(-180.0, 180.0), speed(0.0, 102.2),
      course(0.0, 360.0);
  const double step = 1.0 / 600000.0;
  for (int i = 0; i < 20000; ++i) {
    SimulatedVessel v = vessel(lat(rng), lon(rng), speed(rng), course(rng), static_cast<uint32_t>(rng() % (1u << 30)));
    SCOPED_TRACE(encode_ais_position(v));
    AisMessage m = decode_sentence(encode_ais_position(v));
    EXPECT_EQ(m.message_type, 1);
    EXPECT_EQ(m.kind, AisKind::position_report);
    EXPECT_EQ(m.mmsi, v.mmsi);
    EXPECT_NEAR(m.position.latitude, v.latitude, step + 1e-9);
    EXPECT_NEAR(m.position.longitude, v.longitude, step + 1e-9);
    // Truncation toward zero never moves away from zero.
    EXPECT_LE(std::fabs(m.position.latitude), std::fabs(v.latitude) + 1e-9);
    ASSERT_TRUE(m.position.speed_knots);
    // Tenths are cut, not rounded: 9.57 comes back as 9.5, so the result lies above v - 0.1 and
    // not above v. The 1e-9 absorbs floating-point error.
    EXPECT_LE(*m.position.speed_knots, v.speed + 1e-9);
    EXPECT_GT(*m.position.speed_knots, v.speed - 0.1 - 1e-9);
    ASSERT_TRUE(m.position.course_deg);
    EXPECT_LE(*m.position.course_deg, v.course + 1e-9);
    EXPECT_GT(*m.position.course_deg, v.course - 0.1 - 1e-9);
    ASSERT_TRUE(m.position.heading_deg);
    // A course of 359.7 rounds to 360, which must be reported as heading 0.
    EXPECT_EQ(*m.position.heading_deg, std::fmod(std::round(v.course), 360.0));
    EXPECT_TRUE(m.position.available());
  }
}

struct ClampCase {
  const char* why;
  SimulatedVessel vessel;
  std::optional<double> speed, course, heading;
  double latitude, longitude;
};

TEST(EncodeAisPosition, ClampsOutOfRangeValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The largest positive value of a signed 27-bit field, 67108863, is about 111.85 degrees.
  const double lat_max = static_cast<double>((1 << 26) - 1) / 600000.0;
  // Each row gives the vessel and then the expected speed, course, heading, latitude and
  // longitude. Speed is capped at 102.2 because raw 1023 means that no speed is available.
  // Latitude 91 and longitude 181 must pass unclamped.
  const ClampCase cases[] = {
      {"heading 359.6 is 0", vessel(0, 0, 1, 359.6), 1.0, 359.6, 0.0, 0, 0},
      {"heading 359.4 is 359", vessel(0, 0, 1, 359.4), 1.0, 359.4, 359.0, 0, 0},
      {"heading 0.5 rounds up", vessel(0, 0, 1, 0.5), 1.0, 0.5, 1.0, 0, 0},
      {"150 kn is 102.2", vessel(0, 0, 150, 10), 102.2, 10.0, 10.0, 0, 0},
      {"negative speed is 0", vessel(0, 0, -5, 10), 0.0, 10.0, 10.0, 0, 0},
      {"nan speed is 102.2", vessel(0, 0, nan, 10), 102.2, 10.0, 10.0, 0, 0},
      {"negative course is 0", vessel(0, 0, 1, -20), 1.0, 0.0, 0.0, 0, 0},
      {"nan course is 0", vessel(0, 0, 1, nan), 1.0, 0.0, 0.0, 0, 0},
      {"nan position is 0", vessel(nan, nan, 1, 0), 1.0, 0.0, 0.0, 0, 0},
      // The low 27 bits of a saturated latitude: 0x7fffffff & 0x7ffffff is
      // all ones, read back as -1.
      {"infinite latitude saturates", vessel(inf, 0, 1, 0), 1.0, 0.0, 0.0, -1.0 / 600000.0, 0},
      {"largest latitude", vessel(lat_max, 0, 1, 0), 1.0, 0.0, 0.0, lat_max, 0},
      {"not-available latitude 91", vessel(91, 181, 1, 0), 1.0, 0.0, 0.0, 91, 181},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    AisMessage m = decode_sentence(encode_ais_position(c.vessel));
    EXPECT_EQ(m.position.speed_knots, c.speed);
    ASSERT_TRUE(m.position.course_deg);
    // Each row sets a course, so the dereference is valid.
    EXPECT_NEAR(*m.position.course_deg, *c.course, 1e-9);
    EXPECT_EQ(m.position.heading_deg, c.heading);
    EXPECT_NEAR(m.position.latitude, c.latitude, 1e-12);
    EXPECT_NEAR(m.position.longitude, c.longitude, 1e-12);
  }
}

}  // namespace
}  // namespace brelmor::nmea
