/*
 * Pins down what a freshly built Simulator sends and how its state moves. The first tick is
 * compared with exact sentences, the two flags of tick are tried in all four combinations, and
 * over five ticks the AIS lines are decoded and held against targets(). A tick changes the object,
 * so each scenario starts from its own Simulator.
 */
#include "brelmor/nmea/simulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brelmor/nmea/ais_message.h"
#include "brelmor/nmea/ais_sentence.h"
#include "brelmor/nmea/sentence.h"

namespace brelmor::nmea {
namespace {

const char* const kFirstRmc = "$GPRMC,120000,A,4820.999,N,00433.005,W,12.0,250.0,041026,003.0,W*45";
const char* const kFirstAis[] = {
    "!AIVDM,1,1,,A,13HOFg001OwbecLKaR3Kf9H00000,0*04",
    "!AIVDM,1,1,,A,13ISQN002<wb1h0Ke<>G25`00000,0*6F",
    "!AIVDM,1,1,,A,13I>QE000twcIaTK`4BihQJ00000,0*1C",
};

TEST(Simulator, FirstTickLines) {
  Simulator sim;
  EXPECT_EQ(sim.tick(true, true),
            (std::vector<std::string>{kFirstRmc, kFirstAis[0], kFirstAis[1], kFirstAis[2]}));
}

TEST(Simulator, FlagsChooseTheLinesAndWhoMoves) {
  {
    Simulator sim;
    EXPECT_EQ(sim.tick(true, false), std::vector<std::string>{kFirstRmc});
    EXPECT_EQ(sim.targets()[0].latitude, 48.32);
    // The targets start moving only when their flag is on.
    EXPECT_EQ(sim.tick(false, true),
              (std::vector<std::string>{kFirstAis[0], kFirstAis[1], kFirstAis[2]}));
  }
  {
    Simulator sim;
    EXPECT_EQ(sim.tick(false, true).size(), 3u);
    EXPECT_EQ(sim.own_ship().latitude, 48.35);
    // An AIS-only tick must not use up own-ship time: the next GPS line is still the one stamped
    // 120000.
    EXPECT_EQ(sim.tick(true, false), std::vector<std::string>{kFirstRmc});
  }
  Simulator idle;
  EXPECT_TRUE(idle.tick(false, false).empty());
  EXPECT_EQ(idle.own_ship().latitude, 48.35);
}

TEST(Simulator, TargetsDecodeBackToTheirState) {
  Simulator sim;
  for (int tick = 0; tick < 5; ++tick) {
    auto lines = sim.tick(true, true);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(nmea_checksum_ok(lines[0]));
    const double speeds[] = {9.5, 14.0, 6.0};
    const double courses[] = {300.0, 180.0, 45.0};
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& t = sim.targets()[i];
      auto s = parse_ais_sentence(lines[i + 1]);
      ASSERT_TRUE(s);
      auto m = decode_ais_payload(s->payload);
      ASSERT_TRUE(m);
      EXPECT_EQ(m->message_type, 1);
      EXPECT_EQ(m->mmsi, t.mmsi);
      EXPECT_EQ(m->position.speed_knots, speeds[i]);
      EXPECT_EQ(m->position.course_deg, courses[i]);
      EXPECT_EQ(m->position.heading_deg, courses[i]);
      // AIS stores positions in 1/10000 minute, that is 1/600000 degree, so the tolerance is one
      // unit.
      EXPECT_NEAR(m->position.latitude, t.latitude, 1.0 / 600000);
      EXPECT_NEAR(m->position.longitude, t.longitude, 1.0 / 600000);
    }
  }
}

}  // namespace
}  // namespace brelmor::nmea
