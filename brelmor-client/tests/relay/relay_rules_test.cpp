/*
 * Pins down the text rules that settle what the relay does with a request: which paths are
 * refused, which methods are writes, which keys may wait in the queue, and which bytes a header
 * value or method may hold. The tests call free functions on literals, so they need no client,
 * socket or store. Tables pair an input with its verdict, and the loops print the input so that a
 * failure names its row.
 */
#include "brelmor/client/relay/relay_rules.h"

#include <gtest/gtest.h>

namespace brelmor::client::relay {
namespace {

// Segments are judged after one round of percent-decoding: "%2e%2e" becomes ".." and is refused.
// Only a whole segment of one or two dots counts, so "a.b" and "..." pass. A trailing slash leaves
// an empty last segment, which is refused like "//".
TEST(RelayPathRefusal, RefusesEmptyDotAndEncodedSeparatorSegments) {
  const struct {
    const char* path;
    bool refused;
  } cases[] = {
      {"/api/v1/zones", false},
      {"/api/v1/zones/Z-1", false},
      {"/api/v1/missions/M1/status", false},
      {"/api/v1/zones/a.b", false},
      {"/api/v1/zones/...", false},
      {"/api/v1/zones/%252e%252e", false},  // decodes once to "%2e%2e": an ordinary name
      {"/api/v1/photos/%41", false},
      {"/api/v1/zones/..", true},
      {"/api/v1/zones/.", true},
      {"/api/v1/zones/../../admin", true},
      {"/api/v1/zones/%2e%2e", true},
      {"/api/v1/zones/%2E%2e", true},
      {"/api/v1/zones/.%2E", true},
      {"/api/v1/zones/%2e", true},
      {"/api/v1/zones/x/%2E/y", true},
      {"/api/v1/zones//x", true},
      {"/api/v1/zones/x/", true},
      {"/api/v1/photos/a%2Fb", true},
      {"/api/v1/photos/a%2fb", true},
      {"/api/v1/photos/a%5Cb", true},
      {"/api/v1/photos/a%5cb", true},
      {"/api/v1/photos/a\\b", true},
      {"", true},
      {"api/v1/zones", true},
  };
  for (const auto& c : cases) {
    auto refusal = relay_path_refusal(c.path);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.path;
    if (refusal) {
      EXPECT_TRUE(refusal->starts_with("Chemin refusé par le relais")) << *refusal;
    }
  }
}

TEST(RelayClassification, WritesAndQueueableKeys) {
  for (const char* m : {"POST", "PUT", "DELETE", "PATCH"}) EXPECT_TRUE(is_write_method(m)) << m;
  // Methods are compared with their case, so "post" is not a write.
  for (const char* m : {"GET", "HEAD", "OPTIONS", "TRACE", "CONNECT", "post", "PROPFIND"})
    EXPECT_FALSE(is_write_method(m)) << m;

  // The query does not change the verdict: "/missions/preview?x=1" is refused like
  // "/missions/preview".
  const struct {
    const char* key;
    bool queueable;
  } keys[] = {
      {"/api/v1/zones", true},
      {"/api/v1/zones?x=1", true},
      {"/api/v1/zones/Z1", true},
      {"/api/v1/missions", true},
      {"/api/v1/missions/M1/complete", true},
      {"/api/v1/missions/preview", false},
      {"/api/v1/missions/preview?x=1", false},
      {"/api/v1/missions/briefing", false},
      {"/api/v1/missions/briefings-old", false},  // a prefix test, byte for byte
      {"/api/v1/landmarks/L1", true},
      {"/api/v1/photos/P1", true},
      {"/api/v1/tracks/T1/photos", true},
      {"/api/v1/tracks/T1/photos/P1", true},
      {"/api/v1/weather/grid?a=1", false},
      {"/api/v1/profiles", false},
      {"/api/v1/bubbles/B1", false},
  };
  for (const auto& k : keys) EXPECT_EQ(is_queueable_key(k.key), k.queueable) << k.key;
}

TEST(RelayHeaderValues, VisibleAsciiForRequestsAndLooserRuleForAnswers) {
  EXPECT_TRUE(is_visible_ascii("application/json; charset=utf-8"));
  EXPECT_TRUE(is_visible_ascii("a\tb"));
  EXPECT_FALSE(is_visible_ascii("caf\xC3\xA9"));
  EXPECT_FALSE(is_visible_ascii("a\x7F"));
  EXPECT_FALSE(is_visible_ascii("a\rb"));

  EXPECT_TRUE(is_header_value("caf\xC3\xA9"));
  EXPECT_TRUE(is_header_value("a\tb"));
  EXPECT_FALSE(is_header_value("a\x7F"));
  EXPECT_FALSE(is_header_value("a\nb"));
  // The length is given because a view built from the literal alone would stop at the NUL and test
  // just "a".
  EXPECT_FALSE(is_header_value(std::string_view("a\0b", 3)));

  EXPECT_TRUE(is_method_token("POST"));
  EXPECT_TRUE(is_method_token("M-SEARCH"));
  EXPECT_FALSE(is_method_token(""));
  EXPECT_FALSE(is_method_token("PO ST"));
  EXPECT_FALSE(is_method_token("GET\r\n"));
}

}  // namespace
}  // namespace brelmor::client::relay
