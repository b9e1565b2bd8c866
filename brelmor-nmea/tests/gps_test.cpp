/*
 * Checks how GPS text becomes positions and motion, from a single coordinate field up to whole
 * RMC, GGA and VTG sentences. parse_gps_sentence returns a variant holding a fix, a VTG reading or
 * nothing, and the helpers fix_of and vtg_of unwrap it. Most altered sentences are given a correct
 * checksum, so that they are refused for the altered field and not for the checksum. The last test
 * passes the parsed variant on to carries_gps_fix.
 */
#include "brelmor/nmea/gps.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "brelmor/nmea/sentence.h"

namespace brelmor::nmea {
namespace {

// An expected value of nullopt means that the field must be refused.
struct CoordinateCase {
  const char* value;
  const char* hemisphere;
  std::optional<double> expected;
};

// The text is cut two characters before the point: degrees on the left, minutes on the right.
// 4807.038 gives 48 + 7.038 / 60 = 48.1173, and 01131.000 gives 11 + 31 / 60, so two-digit and
// three-digit degrees follow the same rule. S and W in either case make the result negative. An
// empty hemisphere is refused, while an unknown one counts as positive.
TEST(ParseCoordinate, Table) {
  const CoordinateCase cases[] = {
      {"4807.038", "N", 48.1173},
      {"4807.038", "S", -48.1173},
      {"4807.038", "s", -48.1173},
      {"01131.000", "E", 11.0 + 31.0 / 60.0},
      {"01131.000", "W", -(11.0 + 31.0 / 60.0)},
      {"01131.000", "w", -(11.0 + 31.0 / 60.0)},
      {"4807.038", "SW", 48.1173},  // not a one-letter hemisphere: positive
      {"4807.038", "X", 48.1173},
      {"4875.0", "N", std::nullopt},  // minutes of 60 or more are garbled
      {"4860.0", "N", std::nullopt},
      {"4859.9999", "N", 48.0 + 59.9999 / 60.0},
      {"48-1.5", "N", std::nullopt},  // negative minutes
      {"9959.0", "N", 99.0 + 59.0 / 60.0},  // degrees are bounded by the sentence
      {"4807.038", "", std::nullopt},
      {"", "N", std::nullopt},
      {"07.038", "N", std::nullopt},  // no degrees before the minutes
      {"48.5", "N", std::nullopt},
      {"4807", "N", std::nullopt},  // no point
      {"7.5", "N", std::nullopt},   // one character before the point
      {"48a7.038", "N", std::nullopt},
      {"4807.03x", "N", std::nullopt},
      {"\u00e907.5", "N", std::nullopt},   // the cut falls after a two-byte letter
      {"4\u00e9.5", "N", std::nullopt},    // the cut falls inside a two-byte letter
      {"nan07.0", "N", std::nullopt},
      {"inf07.0", "N", std::nullopt},
      {"48in.f", "N", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.hemisphere);
    auto got = parse_coordinate(c.value, c.hemisphere);
    // Both sides must agree on having a value before either is dereferenced below.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      // The tolerance absorbs the rounding of the division by 60.
      EXPECT_NEAR(*got, *c.expected, 1e-12);
    }
  }
}

// Builds a sentence with a correct checksum from its body.
std::string sentence(const std::string& body) { return wrap_sentence("$" + body); }

// Gives the fix, or nullopt when the sentence was refused or was a VTG. Tests that must tell these
// two apart look at the variant itself.
std::optional<GpsFix> fix_of(const std::string& line) {
  GpsSentence s = parse_gps_sentence(line);
  // The pointer leads into the local variant, so the fix is returned as a copy.
  if (auto* f = std::get_if<GpsFix>(&s)) return *f;
  return std::nullopt;
}

// The counterpart of fix_of for VTG: a refused sentence and a position sentence both give nullopt.
std::optional<VtgReading> vtg_of(const std::string& line) {
  GpsSentence s = parse_gps_sentence(line);
  if (auto* v = std::get_if<VtgReading>(&s)) return *v;
  return std::nullopt;
}

// The position shared by the sample sentences: 4807.038 N and 01131.000 E in decimal degrees.
constexpr double kLat = 48.1173;
constexpr double kLon = 11.0 + 31.0 / 60.0;

// The type is recognised whatever the talker before it, even when there is none and field 0 is
// just RMC.
TEST(ParseGpsSentence, RmcFromEveryTalker) {
  for (const char* talker : {"GP", "GN", "GL", "II", ""}) {
    SCOPED_TRACE(talker);
    auto fix = fix_of(sentence(std::string(talker) +
                               "RMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"));
    ASSERT_TRUE(fix);
    EXPECT_NEAR(fix->latitude, kLat, 1e-12);
    EXPECT_NEAR(fix->longitude, kLon, 1e-12);
    // Exact comparison works here: 022.4 and the literal 22.4 both give the double nearest to that
    // value.
    EXPECT_EQ(fix->speed_knots, 22.4);
    EXPECT_EQ(fix->course_deg, 84.4);
    // The sentence has one direction, 084.4, and the fix reports it both as course and as heading.
    EXPECT_EQ(fix->heading_deg, 84.4);
    EXPECT_EQ(fix->altitude_m, std::nullopt);
  }
}

// These lines bring their own checksums instead of computed ones, so parser and wrap_sentence
// cannot agree on a shared mistake. The first also ends in a carriage return and line feed, which
// must not spoil the checksum.
TEST(ParseGpsSentence, PublicSamples) {
  auto rmc = fix_of("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n");
  ASSERT_TRUE(rmc);
  EXPECT_NEAR(rmc->latitude, kLat, 1e-12);

  auto gga = fix_of("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
  ASSERT_TRUE(gga);
  EXPECT_NEAR(gga->latitude, kLat, 1e-12);
  EXPECT_NEAR(gga->longitude, kLon, 1e-12);
  EXPECT_EQ(gga->altitude_m, 545.4);
  // GGA fills the altitude but has no motion, so speed, course and heading stay absent rather than
  // zero.
  EXPECT_EQ(gga->speed_knots, std::nullopt);
  EXPECT_EQ(gga->course_deg, std::nullopt);
  EXPECT_EQ(gga->heading_deg, std::nullopt);

  auto vtg = vtg_of("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48");
  ASSERT_TRUE(vtg);
  // The values come from fields 1 and 5. The magnetic course 034.4 and the speed in km/h, 010.2,
  // are not used.
  EXPECT_EQ(vtg->course_true, 54.7);
  EXPECT_EQ(vtg->speed_knots, 5.5);
}

// The limits of 90 and 180 degrees are inclusive. The minutes are zero, so the results are exact
// and can be compared without a tolerance.
TEST(ParseGpsSentence, PolesAndAntimeridianAreOnTheGlobe) {
  auto pole = fix_of(sentence("GPRMC,1,A,9000.000,S,18000.000,W,0,0,230394,,"));
  ASSERT_TRUE(pole);
  EXPECT_EQ(pole->latitude, -90.0);
  EXPECT_EQ(pole->longitude, -180.0);
  auto north = fix_of(sentence("GPGGA,1,9000.000,N,18000.000,E,1,08,0.9,,M,,M,,"));
  ASSERT_TRUE(north);
  EXPECT_EQ(north->latitude, 90.0);
  EXPECT_EQ(north->longitude, 180.0);
}

// A complete line as it reaches the parser, and the reason it must give nothing.
struct NothingCase {
  const char* why;
  std::string line;
};

TEST(ParseGpsSentence, GivesNothing) {
  // Without start sign and checksum, so that the cases can add either one right or wrong. Its
  // correct checksum is 6A.
  const std::string rmc = "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";
  // Some cases rest on details. In "too long" the 1100 added spaces are an even number and cancel
  // out in the XOR, so 6A stays correct and the length alone is at fault. Latitude 95 has a valid
  // coordinate form and fails on the range of the globe; 9030.000 S is -90.5 and 18030.000 W is
  // -180.5, just beyond it. Quality 256 does not fit in 8 bits.
  const NothingCase cases[] = {
      {"wrong checksum", "$" + rmc + "*6B"},
      {"no checksum", "$" + rmc},
      {"two stars", "$" + rmc + "*6A*6A"},
      {"AIS start", wrap_sentence("!" + rmc)},
      {"no start", rmc + "*6A"},
      {"lower-case type", sentence("GPrmc,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W")},
      {"unknown type", sentence("GPGSV,3,1,11,03,03,111,00")},
      {"short field 0", sentence("MC,1,2,3,4,5,6,7,8,9,10")},
      {"empty", ""},
      {"only start", "$"},
      {"RMC status V", sentence("GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W")},
      {"RMC status empty", sentence("GPRMC,123519,,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W")},
      {"RMC 9 fields", sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4")},
      {"RMC bad longitude", sentence("GPRMC,123519,A,4807.038,N,0113x.000,E,022.4,084.4,230394,003.1,W")},
      {"RMC empty hemisphere", sentence("GPRMC,123519,A,4807.038,,01131.000,E,022.4,084.4,230394,003.1,W")},
      {"GGA quality 0", sentence("GPGGA,123519,4807.038,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,")},
      {"GGA quality empty", sentence("GPGGA,123519,4807.038,N,01131.000,E,,08,0.9,545.4,M,46.9,M,,")},
      {"GGA quality 256", sentence("GPGGA,123519,4807.038,N,01131.000,E,256,08,0.9,545.4,M,46.9,M,,")},
      {"GGA quality -1", sentence("GPGGA,123519,4807.038,N,01131.000,E,-1,08,0.9,545.4,M,46.9,M,,")},
      {"GGA 9 fields", sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9")},
      {"GGA bad latitude", sentence("GPGGA,123519,48.7,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")},
      {"VTG 8 fields", sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2")},
      {"RMC latitude 95", sentence("GPRMC,123519,A,9500.000,N,01131.000,E,022.4,084.4,230394,003.1,W")},
      {"RMC latitude -90.5", sentence("GPRMC,123519,A,9030.000,S,01131.000,E,022.4,084.4,230394,003.1,W")},
      {"RMC longitude 185", sentence("GPRMC,123519,A,4807.038,N,18500.000,E,022.4,084.4,230394,003.1,W")},
      {"RMC minutes 60", sentence("GPRMC,123519,A,4860.000,N,01131.000,E,022.4,084.4,230394,003.1,W")},
      {"GGA longitude -180.5", sentence("GPGGA,123519,4807.038,N,18030.000,W,1,08,0.9,545.4,M,46.9,M,,")},
      {"GGA latitude 95", sentence("GPGGA,123519,9500.000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")},
      {"RMC nan latitude", sentence("GPRMC,123519,A,nan07.038,N,01131.000,E,022.4,084.4,230394,003.1,W")},
      {"too long", "$" + rmc + std::string(1100, ' ') + "*6A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Looks for monostate itself, because fix_of would also return nullopt for a VTG reading.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(parse_gps_sentence(c.line)));
  }
}

TEST(ParseGpsSentence, OptionalNumbersAreAbsentWhenEmptyOrNotFinite) {
  // A missing speed costs only the speed: the position and the course after it are still read.
  auto rmc = fix_of(sentence("GPRMC,123519,A,4807.038,N,01131.000,E,,084.4,230394,003.1,W"));
  ASSERT_TRUE(rmc);
  EXPECT_EQ(rmc->speed_knots, std::nullopt);
  EXPECT_EQ(rmc->course_deg, 84.4);
  EXPECT_EQ(rmc->heading_deg, 84.4);

  auto no_course = fix_of(sentence("GPRMC,123519,A,4807.038,N,01131.000,E,1.0,,230394,003.1,W"));
  ASSERT_TRUE(no_course);
  EXPECT_EQ(no_course->course_deg, std::nullopt);
  // Heading is taken from the course, so it disappears together with it.
  EXPECT_EQ(no_course->heading_deg, std::nullopt);

  auto gga = fix_of(sentence("GPGGA,123519,4807.038,N,01131.000,E,2,08,0.9,,M,46.9,M,,"));
  ASSERT_TRUE(gga);
  EXPECT_EQ(gga->altitude_m, std::nullopt);

  // The word replaces each optional number in turn. The sentence itself must still be accepted,
  // with just those values absent.
  for (const char* bad : {"nan", "inf", "-Infinity", "NaN"}) {
    SCOPED_TRACE(bad);
    auto f = fix_of(sentence(std::string("GPRMC,123519,A,4807.038,N,01131.000,E,") + bad + "," + bad +
                             ",230394,003.1,W"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->speed_knots, std::nullopt);
    EXPECT_EQ(f->course_deg, std::nullopt);
    auto g = fix_of(sentence(std::string("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,") + bad +
                             ",M,46.9,M,,"));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->altitude_m, std::nullopt);
    auto v = vtg_of(sentence(std::string("GPVTG,") + bad + ",T,,M," + bad + ",N,,K"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->course_true, std::nullopt);
    EXPECT_EQ(v->speed_knots, std::nullopt);
  }

  // A VTG without numbers is still a reading, only an empty one. Whether it counts as a fix is
  // decided later by carries_gps_fix.
  auto vtg = vtg_of(sentence("GPVTG,,T,,M,,N,,K"));
  ASSERT_TRUE(vtg);
  EXPECT_EQ(vtg->course_true, std::nullopt);
  EXPECT_EQ(vtg->speed_knots, std::nullopt);
}

// Works on fields already split, so no start sign or checksum is involved. Eight fields are
// refused even though both values used, in fields 1 and 5, are present.
TEST(ParseVtgFields, NeedsNineFields) {
  EXPECT_EQ(parse_vtg_fields(split_fields("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K")),
            (VtgReading{54.7, 5.5}));
  EXPECT_EQ(parse_vtg_fields(split_fields("GPVTG,054.7,T,034.4,M,005.5,N,010.2")), std::nullopt);
}

// The flag is the expected answer of carries_gps_fix for the parsed line.
struct FixCase {
  const char* why;
  std::string line;
  bool fix;
};

// RMC with status V and GGA with quality 0 are already turned into nothing by the parser. For VTG
// one number is enough, and it is its presence that counts: a speed of 0.0 without a course gives
// true, while nan and inf are read as absent and give false.
TEST(CarriesGpsFix, OnlySentencesWithAValidFix) {
  const FixCase cases[] = {
      {"RMC status A", "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", true},
      {"RMC status V", sentence("GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), false},
      {"GGA quality 1", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", true},
      {"GGA quality 0", sentence("GPGGA,123519,4807.038,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,"), false},
      {"VTG numeric", "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48", true},
      {"VTG speed only", sentence("GPVTG,,T,,M,0.0,N,0.0,K,A"), true},
      {"VTG empty", sentence("GPVTG,,T,,M,,N,,K,N"), false},
      {"VTG nan", sentence("GPVTG,nan,T,,M,inf,N,,K"), false},
      {"garbage", "hello", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(carries_gps_fix(parse_gps_sentence(c.line)), c.fix);
  }
}

}  // namespace
}  // namespace brelmor::nmea
