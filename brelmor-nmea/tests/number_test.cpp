/*
 * Checks the conversion of text to numbers, first function by function and then through the codecs
 * built on it. The tables cover decimals and 8-bit values, where a text is either read in full or
 * refused. The last test runs the same fixed inputs under the starting locale and under a French
 * one and requires equal results.
 */
#include "brelmor/nmea/number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <variant>

#include "brelmor/nmea/ais_encode.h"
#include "brelmor/nmea/ais_message.h"
#include "brelmor/nmea/gps.h"
#include "brelmor/nmea/simulated_vessel.h"

namespace brelmor::nmea {
namespace {

// An expected nullopt means that the text must be refused.
struct DecimalCase {
  const char* text;
  std::optional<double> expected;
};

// The whole text must be a number: "1e" and "1 " are refused instead of being read as 1. This is
// stricter than strtod, which skips leading space and reads 0x10. A value beyond the range of
// double, 1e999, is refused and does not become infinity.
TEST(ParseDecimal, ReadsStandardSyntaxAndRefusesTheRest) {
  const DecimalCase cases[] = {
      {"12.5", 12.5},       {"+12.5", 12.5},      {"-0.25", -0.25},   {"007", 7.0},
      {"1e3", 1000.0},      {"1.5E-2", 0.015},    {".5", 0.5},        {"5.", 5.0},
      {"", std::nullopt},   {"+", std::nullopt},  {"-", std::nullopt}, {"+-1", std::nullopt},
      {"++1", std::nullopt}, {"1,5", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
      {"1e", std::nullopt}, {"0x10", std::nullopt}, {"abc", std::nullopt}, {"1e999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal(c.text), c.expected);
  }
}

// These must stop here, because comparisons with NaN are false and a test such as latitude > 90
// would let it through.
TEST(ParseDecimal, RefusesEverySpellingOfNanAndInfinity) {
  for (const char* text : {"nan", "NaN", "NAN", "-nan", "+nan", "nan(123)", "inf", "INF", "-inf",
                           "+Inf", "infinity", "Infinity", "-INFINITY"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_decimal(text), std::nullopt);
  }
}

// The same text with its expected result in base 10 and in base 16.
struct U8Case {
  const char* text;
  std::optional<uint8_t> decimal;
  std::optional<uint8_t> hex;
};

// Leading zeros and one plus sign are accepted in both bases, and the limit applies to the value,
// not to the number of digits. 05C is 92 and fits, while 100 in hexadecimal is 256 and does not.
TEST(ParseU8, DecimalAndHexadecimal) {
  const U8Case cases[] = {
      {"0", 0, 0},
      {"255", 255, std::nullopt},  // 0x255 is too large
      {"256", std::nullopt, std::nullopt},
      {"+7", 7, 7},
      {"007", 7, 7},
      {"5c", std::nullopt, 0x5c},
      {"5C", std::nullopt, 0x5c},
      {"05C", std::nullopt, 0x5c},
      {"+5C", std::nullopt, 0x5c},
      {"ff", std::nullopt, 255},
      {"100", 100, std::nullopt},
      {"5G", std::nullopt, std::nullopt},
      {"-5C", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_u8_decimal(c.text), c.decimal);
    EXPECT_EQ(parse_u8_hex(c.text), c.hex);
  }
}

// Everything the codecs read or print, gathered so that it can be compared
// between two locales.
struct Outputs {
  std::optional<double> decimal;
  GpsSentence rmc;
  GpsSentence gga;
  std::string rmc_text;
  std::string ais_text;
  double ais_latitude = 0;

  // Compares member by member, so a field added to the struct takes part in the locale check
  // without further work.
  friend bool operator==(const Outputs&, const Outputs&) = default;
};

// Takes no input and starts from fixed text and a fixed vessel, so two calls can differ only
// through the environment, here the locale.
Outputs run_codecs() {
  Outputs o;
  o.decimal = parse_decimal("1234.5678");
  o.rmc = parse_gps_sentence("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");
  o.gga = parse_gps_sentence("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
  SimulatedVessel v = simulated_own_ship();
  // One step moves the ship off its round starting position, so the printed minutes have non-zero
  // decimals.
  advance_vessel(v);
  o.rmc_text = simulated_rmc_sentence(v);
  o.ais_text = encode_ais_position(v);
  auto m = decode_ais_payload("177KQJ5000G?tO`K>RA1wUbN0TKH");
  if (m) o.ais_latitude = m->position.latitude;
  return o;
}

// A French numeric locale writes and reads "1234,5" for 1234.5: the codecs
// must not notice it.
TEST(Locale, FrenchNumericLocaleChangesNothing) {
  // Passing a null pointer only asks for the current locale. The answer is copied because a later
  // setlocale call may overwrite the text.
  std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  Outputs in_c = run_codecs();
  if (!std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) GTEST_SKIP() << "fr_FR.UTF-8 locale not installed";
  char buf[32];
  // snprintf follows the locale, so printing 1.5 as "1,5" proves that the switch took effect.
  // Without it the test could pass with nothing changed.
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  bool comma = std::string(buf) == "1,5";
  Outputs in_fr = run_codecs();
  // Restored before the checks: a failing ASSERT leaves the function at once and would pass the
  // French locale on to later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_TRUE(comma) << "the locale did not switch the decimal separator";
  EXPECT_EQ(in_fr, in_c);
  // Fixed values as well, since two equal results could both be wrong.
  EXPECT_EQ(in_fr.decimal, 1234.5678);
  EXPECT_EQ(in_fr.rmc_text, "$GPRMC,120000,A,4820.999,N,00433.005,W,12.0,250.0,041026,003.0,W*45");
  ASSERT_TRUE(std::holds_alternative<GpsFix>(in_fr.gga));
  EXPECT_EQ(std::get<GpsFix>(in_fr.gga).altitude_m, 545.4);
}

}  // namespace
}  // namespace brelmor::nmea
