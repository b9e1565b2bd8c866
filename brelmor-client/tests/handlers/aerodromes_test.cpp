/*
 * Checks the built-in aerodrome document twice: as text, by validating and parsing it, and as the
 * answer of the HTTP route of a running client. The route test compares the body with the same
 * document byte for byte, so what the first test finds out about the content holds for the answer
 * as well.
 */
#include "brelmor/client/handlers/aerodromes.h"

#include <gtest/gtest.h>

#include <set>

#include "aerodrome_document.h"
#include "brelmor/core/json/buffered_value.h"
#include "handlers/api_fixture.h"

namespace brelmor::client::handlers {
namespace {

using json::BufferedValue;

TEST(AerodromeDocument, BuiltInDocumentIsSoundAndCarriesBothGroupsInNameOrder) {
  const std::string_view doc = aerodrome_document();
  EXPECT_EQ(aerodromes::validate_document(doc), "");
  EXPECT_EQ(doc.back(), '\n');
  auto parsed = json::parse_buffered(doc.substr(0, doc.size() - 1));
  ASSERT_TRUE(parsed);
  const auto& top = std::get<BufferedValue::Object>(parsed->v);
  // Members are taken by position, so these lines pin their order as well as their values; the
  // list of entries is the sixth.
  EXPECT_EQ(std::get<std::string>(top[0].second.v), "OurAirports (domaine public), statut estimé");
  EXPECT_EQ(std::get<std::string>(top[1].second.v), "01/25");
  EXPECT_EQ(std::get<std::string>(top[2].second.v), "2025-01-23");
  EXPECT_EQ(std::get<std::string>(top[3].second.v), "2025-02-19");
  EXPECT_EQ(std::get<std::string>(top[4].second.v), "2025-02-04T00:00:00Z");
  const auto& entries = std::get<BufferedValue::Array>(top[5].second.v);
  ASSERT_GT(entries.size(), 400u);
  bool heliports = false;
  std::set<std::string> seen;
  for (const auto& e : entries) {
    const auto& members = std::get<BufferedValue::Object>(e.v);
    ASSERT_EQ(members.size(), 13u);
    const std::string& category = std::get<std::string>(members[3].second.v);
    // Stays set once a heliport has been met, so that an aerodrome anywhere after the first
    // heliport fails the next check.
    if (category == "heliport") heliports = true;
    EXPECT_FALSE(heliports && category == "aerodrome") << "aerodromes come first";
    seen.insert(std::get<std::string>(members[0].second.v));
  }
  EXPECT_TRUE(heliports);
  // A set drops repeats, so equal sizes mean that no two entries share their first member.
  EXPECT_EQ(seen.size(), entries.size());
  EXPECT_TRUE(seen.count("LFRB"));
}

class AerodromeRoute : public testing::ApiFixture {};

TEST_F(AerodromeRoute, SameBytesOnEveryCallAndHeadWorks) {
  const auto first = call("GET", "/api/v1/aerodromes");
  const auto second = call("GET", "/api/v1/aerodromes");
  EXPECT_EQ(first.status, 200u);
  EXPECT_EQ(first.header("content-type"), "application/json");
  EXPECT_EQ(first.body, aerodrome_document());
  EXPECT_EQ(second.body, first.body);
  const auto head = call("HEAD", "/api/v1/aerodromes");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.header("content-type"), "application/json");
  EXPECT_EQ(head.body, "");
  // The route exists under /api/v1 only, and a known path with a method it does not take gives
  // 405, not 404.
  EXPECT_EQ(call("GET", "/api/aerodromes").status, 404u);
  EXPECT_EQ(call("POST", "/api/v1/aerodromes", "{}").status, 405u);
}

}  // namespace
}  // namespace brelmor::client::handlers
