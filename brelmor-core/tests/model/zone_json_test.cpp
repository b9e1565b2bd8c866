/*
 * Checks that the two zone readers, one working on a text stream and one on an already parsed
 * value, accept the same forms and give equal zones, and that written zones read back unchanged.
 * Most cases start from the required members and replace or drop one by name. Refusals are
 * compared by message, because the two readers word some of them differently.
 */
#include "brelmor/core/model/zone_json.h"

#include <gtest/gtest.h>

#include "brelmor/core/model/mission_defaults.h"
#include "model/json_fixtures.h"
#include "model/model_fixtures.h"

namespace brelmor::model {
namespace {

using testing::at;
using testing::both_errors;
using testing::object;
using testing::replace_member;

// The smallest accepted zone. Members are kept as separate texts so that replace_member can swap
// one by name; an empty replacement drops it.
std::vector<std::string> required_members() {
  return {R"("id":"ZONE-1")", R"("name":"Rade")", R"("shape":"circle")", R"("created_at":"2026-10-04T10:00:00Z")"};
}

auto read_buffered = [](json::BufferedValue&& v) { return deserialize_zone_content(std::move(v)); };

std::string written(const TacticalZone& z) {
  std::string s;
  write_zone_json(s, z);
  return s;
}

// An absent member takes its default or stays empty. On writing, empty optionals are left out
// altogether, while the empty points list is still written as [].
TEST(ZoneJson, DefaultsWhenMembersAreAbsent) {
  const std::string text = object(required_members());
  json::TextReader r(text);
  auto z = deserialize_zone_stream(r);
  ASSERT_TRUE(z) << z.error().display();
  EXPECT_EQ(z->zone_type, "surveillance");
  EXPECT_EQ(z->color, "#EF4444");
  EXPECT_EQ(z->center_lat, std::nullopt);
  EXPECT_TRUE(z->points.empty());
  EXPECT_EQ(z->remarks, std::nullopt);
  EXPECT_EQ(written(*z), R"({"id":"ZONE-1","name":"Rade","zone_type":"surveillance","shape":"circle",)"
                         R"("color":"#EF4444","points":[],"created_at":"2026-10-04T10:00:00Z"})");
  EXPECT_EQ(default_zone_type(), "surveillance");
  EXPECT_EQ(default_zone_color(), "#EF4444");
}

TEST(ZoneJson, EveryMemberWrittenInOrderAndReadBack) {
  TacticalZone z;
  z.id = "ZONE-ABC1234";
  z.name = "Zone \"A\"";
  z.zone_type = "exclusion";
  z.shape = ZoneShape::rectangle;
  z.color = "#00FF00";
  z.center_lat = 48;
  z.center_lon = -4.5;
  z.radius_nm = 5;
  z.min_lat = 48.1;
  z.min_lon = -4.6;
  z.max_lat = 48.2;
  z.max_lon = -4.4;
  // Each point is longitude first, then latitude, the reverse of the order of the center and
  // min/max members. The first point is repeated at the end to close the rectangle.
  z.points = {{-4.6, 48.1}, {-4.4, 48.1}, {-4.4, 48.2}, {-4.6, 48.2}, {-4.6, 48.1}};
  z.remarks = "r";
  z.created_at = at(0, 500000000);
  // Whole numbers keep a decimal part, so 48 is written 48.0, and half a second appears as .500Z.
  std::string s = written(z);
  EXPECT_EQ(s, R"({"id":"ZONE-ABC1234","name":"Zone \"A\"","zone_type":"exclusion","shape":"rectangle",)"
               R"("color":"#00FF00","center_lat":48.0,"center_lon":-4.5,"radius_nm":5.0,"min_lat":48.1,)"
               R"("min_lon":-4.6,"max_lat":48.2,"max_lon":-4.4,"points":[[-4.6,48.1],[-4.4,48.1],[-4.4,48.2],)"
               R"([-4.6,48.2],[-4.6,48.1]],"remarks":"r","created_at":"2026-10-04T10:00:00.500Z"})");
  json::TextReader r(s);
  auto back = deserialize_zone_stream(r);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, z);
  auto v = json::parse_buffered(s);
  ASSERT_TRUE(v);
  auto buffered = deserialize_zone_content(std::move(v).value());
  ASSERT_TRUE(buffered);
  EXPECT_EQ(*buffered, z);
}

// An optional member may be null, an integer is accepted for a number, and an unknown member such
// as x is skipped. A shape may also be a one-member object holding null. The array form is
// positional: it lists all 15 elements in writing order, with null for the optional ones that have
// no value.
TEST(ZoneJson, AcceptedForms) {
  auto with = [](const std::string& name, const std::string& member) {
    return object(replace_member(required_members(), name, member));
  };
  struct Case {
    std::string text;
    void (*check)(const TacticalZone&);
  } cases[] = {
      {with("shape", R"("shape":"polygon","center_lat":null,"radius_nm":5,"points":[[-4.5,48.3]],"x":[{}])"),
       [](const TacticalZone& z) {
         EXPECT_EQ(z.shape, ZoneShape::polygon);
         EXPECT_EQ(z.center_lat, std::nullopt);
         EXPECT_EQ(z.radius_nm, 5.0);
         ASSERT_EQ(z.points.size(), 1u);
         EXPECT_EQ(z.points[0][0], -4.5);
         EXPECT_EQ(z.points[0][1], 48.3);
       }},
      {with("shape", R"("shape":{"rectangle":null})"),
       [](const TacticalZone& z) { EXPECT_EQ(z.shape, ZoneShape::rectangle); }},
      {R"(["Z","N","t","circle","#000000",null,null,null,null,null,null,null,[],null,"2026-10-04T10:00:00Z"])",
       [](const TacticalZone& z) {
         EXPECT_EQ(z.zone_type, "t");
         EXPECT_EQ(z.color, "#000000");
       }},
  };
  for (const auto& c : cases) {
    json::TextReader r(c.text);
    auto z = deserialize_zone_stream(r);
    ASSERT_TRUE(z) << c.text << ": " << z.error().display();
    c.check(*z);
    // The same text goes through the parsed form, which must yield an equal zone.
    auto v = json::parse_buffered(c.text);
    ASSERT_TRUE(v);
    auto b = deserialize_zone_content(std::move(v).value());
    ASSERT_TRUE(b) << b.error().display();
    EXPECT_EQ(*b, *z);
  }
}

// A default covers an absent member but not an explicit null: zone_type, color and points all
// refuse null. Variant names are case-sensitive, and a repeated member is an error even when both
// values agree.
TEST(ZoneJson, RefusedForms) {
  auto with = [](const std::string& name, const std::string& member) {
    return object(replace_member(required_members(), name, member));
  };
  const std::string shapes = "expected one of `circle`, `rectangle`, `polygon`";
  // An empty buffered_error means that both readers give the same message. They can part where the
  // stream reader stops at an unexpected character: for the point [1,2,3] it reads two numbers and
  // reports trailing characters, while the buffered reader knows the length and reports 3.
  struct Case {
    std::string text, stream_error, buffered_error;
  } cases[] = {
      {"{}", "missing field `id`", ""},
      {with("name", ""), "missing field `name`", ""},
      {with("shape", ""), "missing field `shape`", ""},
      {with("created_at", ""), "missing field `created_at`", ""},
      {with("name", R"("name":"N","zone_type":null)"), "invalid type: null, expected a string", ""},
      {with("name", R"("name":"N","color":null)"), "invalid type: null, expected a string", ""},
      {with("name", R"("name":"N","points":null)"), "invalid type: null, expected a sequence", ""},
      {with("name", R"("name":"N","radius_nm":"5")"), "invalid type: string \"5\", expected f64", ""},
      {with("shape", R"("shape":"Polygon")"), "unknown variant `Polygon`, " + shapes, ""},
      {with("shape", R"("shape":1)"), "expected value", "invalid type: integer `1`, expected string or map"},
      {with("shape", R"("shape":{})"), "expected value", "invalid value: map, expected map with a single key"},
      {with("name", R"("name":"N","points":[[1,2,3]])"), "trailing characters",
       "invalid length 3, expected 2 elements in sequence"},
      {with("name", R"("name":"N","points":[[1]])"), "invalid length 1, expected an array of length 2", ""},
      {with("name", R"("name":"N","points":[[]])"), "invalid length 0, expected an array of length 2", ""},
      {with("name", R"("name":"N","points":[[null,2]])"), "invalid type: null, expected f64", ""},
      {with("name", R"("name":"N","points":[5])"), "invalid type: integer `5`, expected an array of length 2", ""},
      {with("name", R"("name":"N","points":[],"points":[])"), "duplicate field `points`", ""},
      {"5", "invalid type: integer `5`, expected struct TacticalZone", ""},
      {"\"z\"", "invalid type: string \"z\", expected struct TacticalZone", ""},
      {R"(["Z","N"])", "invalid length 3, expected struct TacticalZone with 15 elements", ""},
      {R"(["Z","N","t"])", "invalid length 3, expected struct TacticalZone with 15 elements", ""},
      {R"(["Z","N","t","circle"])", "invalid length 5, expected struct TacticalZone with 15 elements", ""},
      {R"(["Z","N","t","circle","#0",1,2,3,4,5,6,7])",
       "invalid length 13, expected struct TacticalZone with 15 elements", ""},
      {R"(["Z","N","t","circle","#0",1,2,3,4,5,6,7,[]])",
       "invalid length 13, expected struct TacticalZone with 15 elements", ""},
      {R"(["Z","N","t","circle","#0",1,2,3,4,5,6,7,[],null,"2026-10-04T10:00:00Z",1])", "trailing characters",
       "invalid length 16, expected 15 elements in sequence"},
  };
  // A short array reports the index of the first missing element, plus one when that member has a
  // default. Two elements lack zone_type at index 2 and report 3; three lack shape at index 3 and
  // also report 3; twelve lack points at index 12 and report 13.
  for (const auto& c : cases) {
    auto [stream, buffered] = both_errors(c.text, deserialize_zone_stream, read_buffered);
    EXPECT_EQ(stream, c.stream_error) << c.text;
    EXPECT_EQ(buffered, c.buffered_error.empty() ? c.stream_error : c.buffered_error) << c.text;
  }
}

TEST(ZoneJson, ShapeAndListReaders) {
  json::TextReader r(R"("rectangle")");
  EXPECT_EQ(*read_zone_shape_stream(r), ZoneShape::rectangle);
  // An empty object is accepted as the variant's value, as null is.
  auto v = json::parse_buffered(R"({"polygon":{}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(*read_zone_shape_content(std::move(v).value()), ZoneShape::polygon);

  std::string one = object(required_members());
  // One bad element fails the whole list with that element's own message: the second has an id but
  // no name.
  std::string bad = "[" + one + ",{\"id\":\"x\"}]";
  json::TextReader list(bad);
  auto zones = read_zones_stream(list);
  ASSERT_FALSE(zones);
  EXPECT_EQ(zones.error().message, "missing field `name`");
  std::string good = "[" + one + "," + one + "]";
  auto gv = json::parse_buffered(good);
  ASSERT_TRUE(gv);
  auto buffered = read_zones_content(std::move(gv).value());
  ASSERT_TRUE(buffered);
  EXPECT_EQ(buffered->size(), 2u);
  auto pv = json::parse_buffered("[[1,2],[3.5,-4]]");
  ASSERT_TRUE(pv);
  auto points = read_points_content(std::move(pv).value());
  ASSERT_TRUE(points);
  EXPECT_EQ(*points, (std::vector<ZonePoint>{{1, 2}, {3.5, -4}}));
}

TEST(MissionDefaults, SpeedsAndTimeZone) {
  // Vectors compare element by element, so the order of the speeds is fixed too.
  EXPECT_EQ(default_mission_speeds(), (std::vector<double>{6, 9, 10, 12, 15}));
  EXPECT_EQ(default_mission_time_zone(), "A");
}

}  // namespace
}  // namespace brelmor::model
