/*
 * Checks the conversion of armoured AIS payload text into bits, and the reading of numbers and
 * six-bit text from those bits. Each test builds its input with dearmour_payload, so the field and
 * text tests also depend on the mapping checked first.
 */
#include "brelmor/nmea/ais_bits.h"

#include <gtest/gtest.h>

#include <string>

namespace brelmor::nmea {
namespace {

TEST(DearmourPayload, MapsTheAlphabetToSixBitValues) {
  // "0".."W" are 0..39, "`".."w" are 40..63.
  std::string alphabet;
  for (int c = '0'; c <= 'W'; ++c) alphabet += static_cast<char>(c);
  for (int c = '`'; c <= 'w'; ++c) alphabet += static_cast<char>(c);
  auto bits = dearmour_payload(alphabet);
  ASSERT_TRUE(bits);
  ASSERT_EQ(bits->size(), 64u * 6);
  for (unsigned v = 0; v < 64; ++v) EXPECT_EQ(bits->unsigned_field(v * 6, 6), v) << v;
}

TEST(DearmourPayload, RefusesCharactersOutsideTheAlphabet) {
  // Several of these sit just outside the two accepted ranges: "/" before "0", "X" after "W", "_"
  // before the backquote, "x" after "w". The longest string hides its one bad character at the
  // very end.
  for (std::string bad : {"X", "x", "_", "/", " ", "\x7f", "\xc3\xa9", "177KQJ5000G?tO`K>RA1wUbN0TKX", "abc\n"}) {
    SCOPED_TRACE(bad);
    auto bits = dearmour_payload(bad);
    ASSERT_FALSE(bits);
    EXPECT_EQ(bits.error(), AisDecodeError::bad_character);
  }
  // An empty payload converts to zero bits; it is not an error at this level.
  auto empty = dearmour_payload("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
}

TEST(AisBits, FieldsReadMostSignificantFirst) {
  // "w" is 111111, "0" is 000000, "P" is 100000.
  auto bits = dearmour_payload("w0P");
  ASSERT_TRUE(bits);
  EXPECT_EQ(bits->size(), 18u);
  EXPECT_TRUE(bits->bit(0));
  EXPECT_TRUE(bits->bit(5));
  EXPECT_FALSE(bits->bit(6));
  EXPECT_TRUE(bits->bit(12));
  EXPECT_FALSE(bits->bit(18));  // past the end
  EXPECT_EQ(bits->unsigned_field(0, 8), 0xfcu);
  // Bits 4 to 7 straddle two characters: 11 from "w" and 00 from "0" give 1100.
  EXPECT_EQ(bits->unsigned_field(4, 4), 0xcu);
  EXPECT_EQ(bits->unsigned_field(12, 1), 1u);
  EXPECT_EQ(bits->unsigned_field(0, 18), 0x3f020u);
  EXPECT_EQ(bits->unsigned_field(12, 12), 0x800u);  // bits past the end are 0
  EXPECT_EQ(bits->signed_field(0, 6), -1);
  EXPECT_EQ(bits->signed_field(0, 7), -2);
  // Bits 5 and 6 are 1 and 0, and 10 in two's complement is -2.
  EXPECT_EQ(bits->signed_field(5, 2), -2);
  EXPECT_EQ(bits->signed_field(6, 6), 0);
  EXPECT_EQ(bits->signed_field(12, 6), -32);
}

TEST(AisBits, LongPayloadsWork) {
  std::string payload(1000, 'w');
  payload[999] = '1';
  auto bits = dearmour_payload(payload);
  ASSERT_TRUE(bits);
  EXPECT_EQ(bits->size(), 6000u);
  // Offset 5988 is 998 * 6, so the field holds the last "w" and the "1": 111111 000001.
  EXPECT_EQ(bits->unsigned_field(5988, 12), 0xfc1u);
  AisBits copy = *bits;
  EXPECT_EQ(copy.unsigned_field(5988, 12), 0xfc1u);
  EXPECT_EQ(bits->signed_field(0, 32), -1);
  EXPECT_EQ(bits->unsigned_field(0, 32), 0xffffffffu);
}

TEST(AisTextField, SixBitCharactersWithPaddingRemoved) {
  // Values 1 "A", 2 "B", 32 " ", 48 "0", 0 "@", 63 "?".
  auto bits = dearmour_payload("12hP0w");
  ASSERT_TRUE(bits);
  // The "@" stays here because a "?" follows it.
  EXPECT_EQ(ais_text_field(*bits, 0, 6), "AB0 @?");
  EXPECT_EQ(ais_text_field(*bits, 0, 3), "AB0");
  // Trailing at signs go, then spaces at both ends.
  auto padded = dearmour_payload("P1P00");  // " A @@"
  ASSERT_TRUE(padded);
  EXPECT_EQ(ais_text_field(*padded, 0, 5), "A");
  // Characters past the end read as "@" and disappear.
  EXPECT_EQ(ais_text_field(*padded, 0, 20), "A");
  EXPECT_EQ(ais_text_field(*padded, 100, 20), "");
  // Longer than any AIS text field.
  auto long_text = dearmour_payload(std::string(40, '1') + "P1");  // 40 × "A", " ", "A"
  ASSERT_TRUE(long_text);
  EXPECT_EQ(ais_text_field(*long_text, 0, 42), std::string(40, 'A') + " A");
  // Offset 6 skips the first "A"; 41 characters remain, and the four read past the end vanish.
  EXPECT_EQ(ais_text_field(*long_text, 6, 45), std::string(39, 'A') + " A");
}

}  // namespace
}  // namespace brelmor::nmea
