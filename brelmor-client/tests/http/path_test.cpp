#include "brelmor/client/http/path.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brelmor::client::http {
namespace {

struct MatchCase {
  const char* pattern;
  const char* path;
  bool matches;
  std::vector<std::pair<std::string, std::string>> caps;
};

TEST(PathPattern, MatchTable) {
  const std::vector<MatchCase> cases = {
      {"/", "/", true, {}},
      {"/", "//", false, {}},
      {"/api/tracks", "/api/tracks", true, {}},
      {"/api/tracks", "/api/tracks/", false, {}},
      {"/api/tracks", "/api/Tracks", false, {}},
      {"/api/tracks", "/api/tracks/x", false, {}},
      {"/api/tracks/{id}", "/api/tracks/TRK%20A", true, {{"id", "TRK%20A"}}},
      {"/api/tracks/{id}", "/api/tracks/", false, {}},
      {"/api/tracks/{id}", "/api/tracks/a/b", false, {}},
      {"/api/tracks/{id}", "/api/tracks/a%2Fb", true, {{"id", "a%2Fb"}}},
      {"/api/tracks/{id}/history", "/api/tracks/7/history", true, {{"id", "7"}}},
      {"/api/tracks/{id}/history", "/api/tracks//history", false, {}},
      {"/api/v1/tiles/{layer}/{z}/{x}/{y}", "/api/v1/tiles/osm/3/4/5.png", true,
       {{"layer", "osm"}, {"z", "3"}, {"x", "4"}, {"y", "5.png"}}},
      {"/api/v1/missions/{*rest}", "/api/v1/missions/a/b/c", true, {{"rest", "a/b/c"}}},
      {"/api/v1/missions/{*rest}", "/api/v1/missions/a/", true, {{"rest", "a/"}}},
      {"/api/v1/missions/{*rest}", "/api/v1/missions/", false, {}},
      {"/api/v1/missions/{*rest}", "/api/v1/missions", false, {}},
      {"/api/v1/missions", "/api/v1/missions", true, {}},
  };
  for (const auto& c : cases) {
    const auto caps = match_pattern(parse_pattern(c.pattern), c.path);
    ASSERT_EQ(caps.has_value(), c.matches) << c.pattern << " " << c.path;
    if (!caps) continue;
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& k : *caps) got.emplace_back(k.name, k.raw);
    EXPECT_EQ(got, c.caps) << c.pattern << " " << c.path;
  }
}

TEST(PathPattern, MalformedPatternsAreRefused) {
  for (const char* bad : {"", "api", "/a/{}", "/a/{*}", "/a/{*rest}/b", "/a/x{y}"}) {
    EXPECT_THROW(parse_pattern(bad), std::invalid_argument) << bad;
  }
}

TEST(PathPattern, LiteralBeatsCaptureBeatsRemainder) {
  const auto merge = parse_pattern("/api/tracks/merge");
  const auto id = parse_pattern("/api/tracks/{id}");
  const auto rest = parse_pattern("/api/tracks/{*rest}");
  EXPECT_TRUE(more_specific(merge, id));
  EXPECT_FALSE(more_specific(id, merge));
  EXPECT_TRUE(more_specific(id, rest));
  EXPECT_FALSE(more_specific(rest, id));
}

TEST(PercentDecode, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"TRK%20A", "TRK A"}, {"a%2Fb", "a/b"}, {"%41%62", "Ab"}, {"100%", "100%"},
      {"%G1", "%G1"},       {"%4", "%4"},     {"%c3%a9", "\xC3\xA9"}, {"a+b", "a+b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(PercentEncode, KeepsOnlyUnreservedBytesAndDecodesBack) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"jt+&=% 1/x?y", "jt%2B%26%3D%25%201%2Fx%3Fy"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("\0\xFF", 2), "%00%FF"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(percent_encode(in), out) << in;
    EXPECT_EQ(percent_decode(percent_encode(in)), in) << in;
  }
}

}  // namespace
}  // namespace brelmor::client::http
