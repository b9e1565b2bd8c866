/*
 * Checks the text layer under the GPS and AIS parsers: checksum, field splitting, wrapping and
 * trimming. The checksum function and its checker are tested against known lines first, and
 * wrap_sentence is then compared with the same lines and passed back through the checker.
 */
#include "brelmor/nmea/sentence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brelmor::nmea {
namespace {

const char* const kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";

// The body starts after any run of $ and ! and ends at the star; both limits are optional. For
// "$$!!AB" only A and B count, giving 0x41 ^ 0x42 = 3, and an empty body gives 0.
TEST(NmeaChecksum, XorOfTheBodyBetweenStartAndStar) {
  EXPECT_EQ(nmea_checksum(kRmc), 0x6A);
  EXPECT_EQ(nmea_checksum("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), 0x6A);
  EXPECT_EQ(nmea_checksum("!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C"), 0x5C);
  EXPECT_EQ(nmea_checksum("$$!!AB"), 'A' ^ 'B');
  EXPECT_EQ(nmea_checksum(""), 0);
  EXPECT_EQ(nmea_checksum("$*AB"), 0);
}

struct CheckCase {
  std::string line;
  bool ok;
};

// White space around the line is ignored, but there must be exactly one star and nothing except a
// number after it. That number is compared by value: 5c, 005C and +5C all match 0x5C, while 100 is
// 256 and exceeds 8 bits.
TEST(NmeaChecksumOk, Table) {
  const std::string body = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
  const std::string ais = "!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*";
  const CheckCase cases[] = {
      {body + "*47", true},
      {body + "*47\r", true},
      {body + "*47  \r\n", true},
      {"  \t" + body + "*47", true},
      {body + "*47\u00a0", true},  // no-break space is white space too
      {body + "*48", false},
      {body + "*", false},
      {body, false},
      {body + "*4*7", false},
      {body + "*47*", false},
      {body + "* 47", false},
      {ais + "5c", true},
      {ais + "5C", true},
      {ais + "05C", true},
      {ais + "005C", true},
      {ais + "+5C", true},
      {ais + "100", false},
      {ais + "5G", false},
      {ais + "-5C", false},
      {ais + "+", false},
      {ais + "-", false},
      {"", false},
      {"*00", true},  // empty body, checksum 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(nmea_checksum_ok(c.line), c.ok);
  }
}

// There is one field more than there are commas, so even an empty line gives one empty field and
// index 0 exists.
TEST(SplitFields, KeepsEmptyFieldsAndDoesNotTrim) {
  EXPECT_EQ(split_fields("GPVTG,,T, a ,,"),
            (std::vector<std::string_view>{"GPVTG", "", "T", " a ", "", ""}));
  EXPECT_EQ(split_fields(""), (std::vector<std::string_view>{""}));
  EXPECT_EQ(split_fields(","), (std::vector<std::string_view>{"", ""}));
}

// The return value is the number of fields in the text, not the number stored: 5 for an array of
// 3. Callers must limit their index by both.
TEST(SplitFieldsInto, StoresTheFirstFieldsAndCountsThemAll) {
  std::string_view f[3];
  EXPECT_EQ(split_fields_into("a,b,c,d,e", f, 3), 5u);
  EXPECT_EQ(f[0], "a");
  EXPECT_EQ(f[2], "c");
  EXPECT_EQ(split_fields_into("x", f, 3), 1u);
  EXPECT_EQ(f[0], "x");
}

TEST(WrapSentence, AddsStartAndChecksum) {
  const std::string rmc = kRmc;
  // Drops the start sign and the three characters of "*6A", hence size - 4.
  const std::string bare = rmc.substr(1, rmc.size() - 4);
  EXPECT_EQ(wrap_sentence(bare), rmc);
  // Start signs and stars already there are not doubled, so complete and bare text give the same
  // line.
  EXPECT_EQ(wrap_sentence("$" + bare + "*"), rmc);
  EXPECT_EQ(wrap_sentence("$$" + bare + "**"), rmc);
  EXPECT_EQ(wrap_sentence("!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*"),
            "!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C");
  // An empty body still makes a full sentence, with $ as the default start.
  EXPECT_EQ(wrap_sentence(""), "$*00");
  EXPECT_EQ(wrap_sentence("A"), "$A*41");
  // A checksum below 16 keeps its leading zero.
  EXPECT_EQ(wrap_sentence("AC"), "$AC*02");
  // Round trip: whatever is wrapped must satisfy the checker, even a lone start sign.
  for (const char* text : {"GPXXX,1,2", "!X", "$", "a,,b"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(nmea_checksum_ok(wrap_sentence(text)));
  }
}

// Trimming has to remove whole UTF-8 characters: the ideographic space U+3000 takes three bytes
// and the no-break space two. Spaces between other characters stay.
TEST(TrimWhiteSpace, RemovesAsciiAndUnicodeSpacesAtBothEnds) {
  EXPECT_EQ(trim_white_space(" \t\r\n abc \r\n"), "abc");
  EXPECT_EQ(trim_white_space("\u3000\u2003abc\u00a0\u2029"), "abc");
  EXPECT_EQ(trim_white_space("a b"), "a b");
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space(""), "");
  // Other multi-byte characters stay.
  EXPECT_EQ(trim_white_space("\u00e9t\u00e9"), "\u00e9t\u00e9");
  // A truncated multi-byte sequence is not white space.
  EXPECT_EQ(trim_white_space("a\xe2\x80"), "a\xe2\x80");
}

}  // namespace
}  // namespace brelmor::nmea
