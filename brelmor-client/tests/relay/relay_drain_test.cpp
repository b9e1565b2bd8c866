/*
 * Checks the drain's decisions as plain function calls, with no server or store: which status lets
 * a queued row go, how a refusal is worded, and what remains of the server's text. That text is
 * mended to valid UTF-8, cut by characters and stripped of the session token.
 */
#include <gtest/gtest.h>

#include "brelmor/client/relay/relay_drain.h"

namespace brelmor::client::relay {
namespace {

// Among the 4xx, 401, 407, 408, 425 and 429 keep the row for a later drain; 299, 499 and 599 probe
// the ends of their ranges.
TEST(DrainSettlement, OnlyRefusalsThatRetryingCannotMendDropTheRow) {
  const struct {
    unsigned status;
    Settlement expected;
  } cases[] = {
      {200, Settlement::accepted}, {201, Settlement::accepted}, {204, Settlement::accepted},
      {299, Settlement::accepted}, {400, Settlement::refused},  {403, Settlement::refused},
      {404, Settlement::refused},  {409, Settlement::refused},  {422, Settlement::refused},
      {499, Settlement::refused},  {401, Settlement::kept},     {407, Settlement::kept},
      {408, Settlement::kept},     {425, Settlement::kept},     {429, Settlement::kept},
      {100, Settlement::kept},     {301, Settlement::kept},     {302, Settlement::kept},
      {304, Settlement::kept},     {500, Settlement::kept},     {503, Settlement::kept},
      {599, Settlement::kept},
  };
  for (const auto& c : cases) EXPECT_EQ(settle_status(c.status), c.expected) << c.status;
}

TEST(DrainTexts, RefusalRecord) {
  EXPECT_EQ(refusal_record("POST", "/api/v1/zones?x=1", 404, "absent"),
            "POST /api/v1/zones?x=1 refusée (404) : absent");
  // An empty text still leaves the separator and its trailing space.
  EXPECT_EQ(refusal_record("DELETE", "/api/v1/zones/Z", 409, ""), "DELETE /api/v1/zones/Z refusée (409) : ");
}

TEST(DrainTexts, RefusalTextIsMendedThenCutToThreeHundredCharacters) {
  std::string accents;
  for (int i = 0; i < 1000; ++i) accents += "\xC3\xA9";  // é, two bytes each
  const std::string kept = refusal_text(accents);
  // 300 characters of two bytes each: a cut counted in bytes would give 300 here.
  EXPECT_EQ(kept.size(), 600u);
  EXPECT_EQ(kept, accents.substr(0, 600));

  EXPECT_EQ(refusal_text(std::string(299, 'a')), std::string(299, 'a'));
  EXPECT_EQ(refusal_text(std::string(301, 'a')), std::string(300, 'a'));
  EXPECT_EQ(refusal_text(""), "");
  // Each ill-formed sequence becomes one U+FFFD, which counts as one character.
  EXPECT_EQ(refusal_text("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // Each bad byte grows to three, so the 300 kept characters take 900 bytes.
  const std::string bad(400, '\xFF');
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "\xEF\xBF\xBD";
  EXPECT_EQ(refusal_text(bad), expected);
}

TEST(DrainTexts, RefusalTextIsCutThenTheTokenHidden) {
  const std::string token = "jeton+1";  // as an address writes it: jeton%2B1
  const std::string tail(4 * 1024 * 1024, 'z');
  struct Case {
    const char* what;
    std::string body;
    std::string kept;
  };
  // The cut counts the token at its full length: "refus ", the token and a space take 14
  // characters, leaving 286 of the tail, and the shorter *** is not topped up. In "across the cut"
  // only "jeto" fits after 296 letters, yet that fragment is hidden too.
  const Case cases[] = {
      {"inside", "refus " + token + " " + tail, "refus *** " + tail.substr(0, 286)},
      {"address form", "?token=jeton%2b1" + tail, "?token=***" + tail.substr(0, 284)},
      {"across the cut", std::string(296, 'a') + token + tail, std::string(296, 'a') + "***"},
      {"right after the cut", std::string(300, 'a') + token + tail, std::string(300, 'a')},
      {"accents before it", "é" + std::string(297, 'a') + token, "é" + std::string(297, 'a') + "***"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal_text(c.body, token), c.kept) << c.what;
}

}  // namespace
}  // namespace brelmor::client::relay
