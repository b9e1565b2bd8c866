/*
 * Checks the simulated vessels that supply test traffic: their starting values, their movement and
 * the RMC line printed from them. advance_vessel changes a vessel in place by one second, and
 * simulated_rmc_sentence prints the state it finds, so tests of the first transmitted line advance
 * before printing. Printed lines are split again or parsed back to verify them.
 */
#include "brelmor/nmea/simulated_vessel.h"

#include <gtest/gtest.h>

#include <variant>

#include "brelmor/nmea/gps.h"
#include "brelmor/nmea/sentence.h"

namespace brelmor::nmea {
namespace {

// The values are stored and not computed, so they are compared exactly. Other tests rely on them,
// for instance on the 14 knots due south of the second target.
TEST(SimulatedVessels, StartingTable) {
  SimulatedVessel own = simulated_own_ship();
  EXPECT_EQ(own.name, "PATROUILLEUR-01");
  EXPECT_EQ(own.callsign, "FNTV");
  EXPECT_EQ(own.mmsi, 227001000u);
  EXPECT_EQ(own.latitude, 48.35);
  EXPECT_EQ(own.longitude, -4.55);
  EXPECT_EQ(own.speed, 12.0);
  EXPECT_EQ(own.course, 250.0);

  struct Row {
    const char* name;
    const char* callsign;
    uint32_t mmsi;
    double lat, lon, speed, course;
  };
  const Row rows[] = {{"LE GUILVINEC", "FGD4123", 227006140, 48.32, -4.65, 9.5, 300},
                      {"ARMOR CARGO", "FHJ8", 228123000, 48.42, -4.80, 14, 180},
                      {"VEDETTE SNSM", "FQ2241", 227778900, 48.28, -4.50, 6, 45}};
  auto targets = simulated_targets();
  // Order matters as well as content, since targets are picked by index.
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(targets[i].name, rows[i].name);
    EXPECT_EQ(targets[i].callsign, rows[i].callsign);
    EXPECT_EQ(targets[i].mmsi, rows[i].mmsi);
    EXPECT_EQ(targets[i].latitude, rows[i].lat);
    EXPECT_EQ(targets[i].longitude, rows[i].lon);
    EXPECT_EQ(targets[i].speed, rows[i].speed);
    EXPECT_EQ(targets[i].course, rows[i].course);
  }
}

TEST(AdvanceVessel, OneSecondOfDeadReckoning) {
  SimulatedVessel own = simulated_own_ship();
  advance_vessel(own);
  // 12 knots are 12 / 3600 = 0.00333 nautical miles in a second, or 0.0000556 degrees at 60 miles
  // to a degree. On course 250 the cosine, -0.342, gives -0.0000190 of latitude. The sine, -0.940,
  // gives -0.0000522, which divided by the cosine of latitude 48.35, 0.665, is -0.0000786 of
  // longitude.
  EXPECT_NEAR(own.latitude, 48.35 - 0.0000190, 1e-7);
  EXPECT_NEAR(own.longitude, -4.55 - 0.0000786, 1e-7);
  EXPECT_EQ(own.speed, 12.0);
  EXPECT_EQ(own.course, 250.0);

  SimulatedVessel south = simulated_targets()[1];  // 14 kn due south
  advance_vessel(south);
  EXPECT_NEAR(south.latitude, 48.42 - 14.0 / 3600.0 / 60.0, 1e-12);
  // The sine of 180 degrees is not exactly zero in floating point, so the longitude gets a tiny
  // tolerance.
  EXPECT_NEAR(south.longitude, -4.80, 1e-12);

  SimulatedVessel still = simulated_own_ship();
  still.speed = 0;
  advance_vessel(still);
  // A step of zero leaves the coordinates bit for bit as they were.
  EXPECT_EQ(still.latitude, 48.35);
  EXPECT_EQ(still.longitude, -4.55);
}

TEST(SimulatedRmcSentence, FirstLineOfTheOwnShip) {
  SimulatedVessel own = simulated_own_ship();
  advance_vessel(own);
  std::string line = simulated_rmc_sentence(own);
  // After one step the latitude is 48.349981, and 0.349981 * 60 = 20.99886 is printed as 20.999.
  EXPECT_EQ(line, "$GPRMC,120000,A,4820.999,N,00433.005,W,12.0,250.0,041026,003.0,W*45");
  auto fields = split_fields(sentence_body(line, '$'));
  ASSERT_EQ(fields.size(), 12u);
  EXPECT_EQ(fields[3], "4820.999");
  EXPECT_EQ(fields[8], "250.0");
  // It decodes back to the vessel's position, to a thousandth of a minute.
  GpsSentence s = parse_gps_sentence(line);
  ASSERT_TRUE(std::holds_alternative<GpsFix>(s));
  // Three decimals of a minute round by at most 0.0005 minute, and dividing by 60 turns that into
  // degrees.
  EXPECT_NEAR(std::get<GpsFix>(s).latitude, own.latitude, 0.0005 / 60);
  EXPECT_NEAR(std::get<GpsFix>(s).longitude, own.longitude, 0.0005 / 60);
}

struct RmcCase {
  double lat, lon, speed, course;
  const char* fields;  // fields 3 to 8
};

// Degrees are padded to two digits for latitude and three for longitude, and the sign moves into
// the letter, with zero counted as N and E. Speed and course keep one decimal: 5.06 becomes 5.1,
// and 359.99 becomes 360.0 without wrapping to 0. 102.25 lies exactly halfway and goes to the even
// digit, 102.2.
TEST(SimulatedRmcSentence, Formats) {
  const RmcCase cases[] = {
      {48.35, -4.55, 12, 250, "4821.000,N,00433.000,W,12.0,250.0"},
      {-33.5, 151.25, 0.04, 5.06, "3330.000,S,15115.000,E,0.0,5.1"},
      {0, 0, 0, 0, "0000.000,N,00000.000,E,0.0,0.0"},
      {-0.5, -0.5, 102.25, 359.99, "0030.000,S,00030.000,W,102.2,360.0"},
      // Minutes rounded on their own: just under a whole degree prints 60.000.
      {47.9999999, 2.9999999, 1, 1, "4760.000,N,00260.000,E,1.0,1.0"},
  };
  for (const auto& c : cases) {
    // Only position and motion are replaced; the identity of the own ship does not appear in the
    // compared fields.
    SimulatedVessel v = simulated_own_ship();
    v.latitude = c.lat;
    v.longitude = c.lon;
    v.speed = c.speed;
    v.course = c.course;
    std::string line = simulated_rmc_sentence(v);
    SCOPED_TRACE(line);
    EXPECT_TRUE(nmea_checksum_ok(line));
    auto f = split_fields(sentence_body(line, '$'));
    ASSERT_EQ(f.size(), 12u);
    std::string got;
    // Joins fields 3 to 8 again with commas between them, leaving out the time, the status and the
    // fixed fields at the end.
    for (std::size_t i = 3; i <= 8; ++i) got += std::string(f[i]) + (i < 8 ? "," : "");
    EXPECT_EQ(got, c.fields);
  }
}

// The new vessel starts where the given one is and on the same course. Name and callsign are both
// text, so different values are used to expose a swap.
TEST(NewSimulatedVessel, CopiesMotionWithANewIdentity) {
  SimulatedVessel own = simulated_own_ship();
  SimulatedVessel v = new_simulated_vessel(own, 123456789, "ESSAI", "FXYZ");
  EXPECT_EQ(v.mmsi, 123456789u);
  EXPECT_EQ(v.name, "ESSAI");
  EXPECT_EQ(v.callsign, "FXYZ");
  EXPECT_EQ(v.latitude, own.latitude);
  EXPECT_EQ(v.course, own.course);
}

}  // namespace
}  // namespace brelmor::nmea
