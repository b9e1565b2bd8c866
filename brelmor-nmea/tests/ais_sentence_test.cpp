#include "brelmor/nmea/ais_sentence.h"

#include <gtest/gtest.h>

#include <string>

#include "brelmor/nmea/sentence.h"

namespace brelmor::nmea {
namespace {

TEST(ParseAisSentence, ReadsTheFieldsOfAPublicSample) {
  auto s = parse_ais_sentence(
      "!AIVDM,2,1,1,A,55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8,0*1C\r\n");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->tag, "AIVDM");
  EXPECT_EQ(s->count, 2);
  EXPECT_EQ(s->number, 1);
  EXPECT_EQ(s->sequence, "1");
  EXPECT_EQ(s->channel, "A");
  EXPECT_EQ(s->payload, "55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8");
}

TEST(ParseAisSentence, SixFieldsAreEnoughAndAnyTagIsTaken) {
  // The sentence's fields are views: the line must outlive them.
  const std::string line = wrap_sentence("!BSVDO,1,1,,,177KQJ5000G?tO`K>RA1wUbN0TKH");
  auto s = parse_ais_sentence(line);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->tag, "BSVDO");
  EXPECT_EQ(s->sequence, "");
  EXPECT_EQ(s->channel, "");
  EXPECT_EQ(s->payload, "177KQJ5000G?tO`K>RA1wUbN0TKH");
  const std::string signed_line = wrap_sentence("!AIVDM,+2,+02,3,B,abc,0");
  auto plus = parse_ais_sentence(signed_line);
  ASSERT_TRUE(plus);
  EXPECT_EQ(plus->count, 2);
  EXPECT_EQ(plus->number, 2);
}

struct RefusedCase {
  const char* why;
  std::string line;
};

TEST(ParseAisSentence, Refused) {
  const std::string good = "!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C";
  const RefusedCase cases[] = {
      {"wrong checksum", "!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5D"},
      {"no checksum", "!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0"},
      {"dollar start", wrap_sentence("$AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0")},
      {"five fields", wrap_sentence("!AIVDM,1,1,,B")},
      {"count 0", wrap_sentence("!AIVDM,0,1,,B,abc,0")},
      {"count empty", wrap_sentence("!AIVDM,,1,,B,abc,0")},
      {"count 256", wrap_sentence("!AIVDM,256,1,,B,abc,0")},
      {"count -1", wrap_sentence("!AIVDM,-1,1,,B,abc,0")},
      {"count word", wrap_sentence("!AIVDM,two,1,,B,abc,0")},
      {"number 0", wrap_sentence("!AIVDM,2,0,,B,abc,0")},
      {"number above count", wrap_sentence("!AIVDM,2,3,,B,abc,0")},
      {"number 2 of 1", wrap_sentence("!AIVDM,1,2,,B,abc,0")},
      {"number empty", wrap_sentence("!AIVDM,2,,,B,abc,0")},
      {"empty tag", wrap_sentence("!,1,1,,B,abc,0")},
      {"tag too long", wrap_sentence("!" + std::string(17, 'A') + ",1,1,,B,abc,0")},
      {"sequence too long", wrap_sentence("!AIVDM,2,1,123456789,B,abc,0")},
      {"channel too long", wrap_sentence("!AIVDM,2,1,1,ABCDEFGHI,abc,0")},
      {"line too long", wrap_sentence("!AIVDM,1,1,,B," + std::string(1100, '0') + ",0")},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(parse_ais_sentence(c.line));
  }
  EXPECT_TRUE(parse_ais_sentence(good));
  // Right at the bound is still a sentence.
  std::string longest = wrap_sentence("!AIVDM,1,1,,B," + std::string(1024 - 19, '0') + ",0");
  ASSERT_EQ(longest.size(), max_line_bytes);
  EXPECT_TRUE(parse_ais_sentence(longest));
}

}  // namespace
}  // namespace brelmor::nmea
