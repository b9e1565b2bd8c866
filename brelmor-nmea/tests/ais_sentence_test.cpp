/*
 * Checks the reader that turns one line into the fields of an AIS sentence, with accepted samples,
 * a table of refusals, and a comparison with reference_parse on random lines. The reference is
 * composed from the trimming, checksum, splitting and number functions, so a change to a rule of
 * the reader needs the same change there. The parsed fields are views, so each line is kept alive
 * while they are read.
 */
#include "brelmor/nmea/ais_sentence.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "brelmor/nmea/number.h"
#include "brelmor/nmea/sentence.h"

namespace brelmor::nmea {
namespace {

TEST(ParseAisSentence, ReadsTheFieldsOfAPublicSample) {
  // The closing CR and LF must be trimmed before the checksum digits are read. A string literal
  // lives for the whole program, so views into it stay valid.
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
  // A leading plus and leading zeros are allowed, so "+2" and "+02" both read as 2.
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
  // wrap_sentence gives the lines it builds a correct checksum, so they are refused for the named
  // reason and not for the checksum.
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
  // The 19 bytes around the zeros are the 14 up to the payload, 2 for ",0" and 3 for the '*' and
  // its digits.
  ASSERT_EQ(longest.size(), kMaxLineBytes);
  EXPECT_TRUE(parse_ais_sentence(longest));
}

// The reader finds fields and checksum in one pass; it must agree with the
// plain composition of the sentence functions on any line.
std::optional<AisSentence> reference_parse(std::string_view line) {
  // Length is measured before trimming, so trailing white space counts towards the limit.
  if (line.size() > kMaxLineBytes) return std::nullopt;
  line = trim_white_space(line);
  // Emptiness is tested first, because front() on an empty view is undefined.
  if (line.empty() || line.front() != '!' || !nmea_checksum_ok(line)) return std::nullopt;
  auto f = split_fields(sentence_body(line, '!'));
  // Guards the indexing up to f[5] below; fields after the sixth are ignored.
  if (f.size() < 6) return std::nullopt;
  auto count = parse_u8_decimal(f[1]);
  auto number = parse_u8_decimal(f[2]);
  if (!count || !number || *count == 0 || *number == 0 || *number > *count) return std::nullopt;
  if (f[0].empty() || f[0].size() > kMaxAisTagBytes || f[3].size() > kMaxAisSequenceBytes ||
      f[4].size() > kMaxAisChannelBytes) {
    return std::nullopt;
  }
  return AisSentence{f[0], *count, *number, f[3], f[4], f[5]};
}

TEST(ParseAisSentence, AgreesWithTheSentenceFunctionsOnRandomLines) {
  std::mt19937 rng(1371);
  // Commas, stars and exclamation marks are repeated to make them likelier: 4 of the 17 characters
  // are commas, which helps lines reach six fields.
  const std::string alphabet = "!!,,,,**$ 12A0w`\r";
  std::size_t accepted = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string line;
    std::size_t length = rng() % 70;
    // About half the lines start with a plausible head. Values of 0 to 3 include pairs that must
    // be refused, such as number 2 of 1 or a count of 0.
    if (rng() % 2) line = "!AIVDM," + std::to_string(rng() % 4) + "," + std::to_string(rng() % 4) + ",";
    for (std::size_t k = 0; k < length; ++k) line += alphabet[rng() % alphabet.size()];
    // Half the lines get their right checksum, some with trailing space.
    if (rng() % 2) line = wrap_sentence(line.substr(0, line.find('*'))) + (rng() % 4 ? "" : " \r\n");
    auto got = parse_ais_sentence(line);
    auto want = reference_parse(line);
    // Must stop on a mismatch, since the comparisons below dereference both results.
    ASSERT_EQ(got.has_value(), want.has_value()) << line;
    // Both sides refused the line, which is agreement enough; there are no fields to compare.
    if (!got) continue;
    ++accepted;
    EXPECT_EQ(got->tag, want->tag) << line;
    EXPECT_EQ(got->count, want->count) << line;
    EXPECT_EQ(got->number, want->number) << line;
    EXPECT_EQ(got->sequence, want->sequence) << line;
    EXPECT_EQ(got->channel, want->channel) << line;
    EXPECT_EQ(got->payload, want->payload) << line;
  }
  // The generator must reach the accepting path often enough to mean
  // something.
  EXPECT_GT(accepted, 1000u);
}

}  // namespace
}  // namespace brelmor::nmea
