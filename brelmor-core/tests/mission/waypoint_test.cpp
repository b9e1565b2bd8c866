/*
 * Checks how a route, a JSON list of waypoints, is read: which spellings give a record and which
 * message a refused text gives. A table sends every text through expect_both_paths with a stream
 * reader and a content reader, since the two may word an error differently, and a second test
 * reads a long list through json::read_json. An element may be an object or an array of members in
 * fixed order; route() adds the brackets the list readers need.
 */
#include "brelmor/core/mission/waypoint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mission/both_paths.h"

namespace brelmor::mission {
namespace {

using testing::Case;
using testing::expect_both_paths;

// Sets the three required members and leaves the others at their defaults, so a comparison with
// this record also shows what absent optional members read as.
MissionWaypoint point(std::string name, double lat, double lon) {
  MissionWaypoint p;
  p.name = std::move(name);
  p.latitude = lat;
  p.longitude = lon;
  return p;
}

using List = std::vector<MissionWaypoint>;

// One waypoint read as a one-element route.
std::string route(const std::string& element) { return "[" + element + "]"; }

// A case gives a wanted list, or nullopt with the message; a second message stands where the two
// readers differ. With eight elements the stream reader has taken seven and meets trailing
// characters, while the buffered one knows the length, 8. The last four array elements may be
// missing, so lengths 3 and 6 read and 2 does not. A null first value still counts for the
// duplicate check.
TEST(MissionWaypointRead, FormsDefaultsAndFaults) {
  MissionWaypoint full = point("WP1", 48.38, -4.49);
  full.landmark_ids = {"LM-12", "LM-3"};
  full.observations = "Bouée cardinale";
  full.course_override = 275.5;
  full.distance_override = 3.2;
  // Expected for the six-element array: the sixth element, 12, sets the course, and the missing
  // seventh leaves the distance override absent.
  MissionWaypoint course_only = point("DEP", 48, -4);
  course_only.course_override = 12;
  std::vector<Case<List>> cases = {
      {"required members only", route(R"({"name":"DEP","latitude":48,"longitude":-4})"), List{point("DEP", 48, -4)}},
      {"every member",
       route(R"({"name":"WP1","latitude":48.38,"longitude":-4.49,"landmark_ids":["LM-12","LM-3"],)"
             R"("observations":"Bouée cardinale","course_override":275.5,"distance_override":3.2})"),
       List{full}},
      {"overrides null", route(R"({"name":"DEP","latitude":48,"longitude":-4,"course_override":null,"distance_override":null})"),
       List{point("DEP", 48, -4)}},
      {"three elements", route(R"(["DEP",48,-4])"), List{point("DEP", 48, -4)}},
      {"six elements", route(R"(["DEP",48,-4,[],"",12])"), List{course_only}},
      {"seven elements", route(R"(["WP1",48.38,-4.49,["LM-12","LM-3"],"Bouée cardinale",275.5,3.2])"), List{full}},
      {"two elements", route(R"(["DEP",48])"), std::nullopt,
       "invalid length 2, expected struct MissionWaypoint with 7 elements"},
      {"no element", route("[]"), std::nullopt, "invalid length 0, expected struct MissionWaypoint with 7 elements"},
      {"eight elements", route(R"(["DEP",48,-4,[],"",null,null,0])"), std::nullopt, "trailing characters",
       "invalid length 8, expected 7 elements in sequence"},
      {"course null then 12", route(R"({"name":"DEP","latitude":48,"longitude":-4,"course_override":null,"course_override":12})"),
       std::nullopt, "duplicate field `course_override`"},
      {"observations null", route(R"({"name":"DEP","latitude":48,"longitude":-4,"observations":null})"), std::nullopt,
       "invalid type: null, expected a string"},
      {"landmark_ids null", route(R"({"name":"DEP","latitude":48,"longitude":-4,"landmark_ids":null})"),
       std::nullopt, "invalid type: null, expected a sequence"},
      {"landmark id a number", route(R"({"name":"DEP","latitude":48,"longitude":-4,"landmark_ids":[12]})"),
       std::nullopt, "invalid type: integer `12`, expected a string"},
      {"latitude null", route(R"({"name":"DEP","latitude":null,"longitude":-4})"), std::nullopt,
       "invalid type: null, expected f64"},
      {"latitude as text", route(R"({"name":"DEP","latitude":"48.38","longitude":-4})"), std::nullopt,
       R"(invalid type: string "48.38", expected f64)"},
      {"course as text", route(R"({"name":"DEP","latitude":48,"longitude":-4,"course_override":"12"})"),
       std::nullopt, R"(invalid type: string "12", expected f64)"},
      {"latitude and longitude missing", route(R"({"name":"DEP"})"), std::nullopt, "missing field `latitude`"},
      {"empty object", route("{}"), std::nullopt, "missing field `name`"},
      {"Name with a capital is skipped", route(R"({"Name":"DEP","latitude":48,"longitude":-4})"), std::nullopt,
       "missing field `name`"},
      {"unknown members skipped", route(R"({"name":"DEP","latitude":48,"longitude":-4,"eta":{"h":[1]},"Name":"x"})"),
       List{point("DEP", 48, -4)}},
      {"a string element", R"(["DEP"])", std::nullopt, R"(invalid type: string "DEP", expected struct MissionWaypoint)"},
      {"an object in place of the list", R"({"name":"DEP"})", std::nullopt, "invalid type: map, expected a sequence"},
      {"null in place of the list", "null", std::nullopt, "invalid type: null, expected a sequence"},
      {"empty list", "[]", List{}},
      {"values are not range-checked", route(R"(["", 95, 400, [], "", 720, -3])"), std::nullopt},
  };
  // The last case reads; fill its record here to keep the table readable.
  MissionWaypoint odd = point("", 95, 400);
  // Types are checked but ranges are not: latitude 95, longitude 400, course 720 and distance -3
  // all come through unchanged.
  odd.course_override = 720;
  odd.distance_override = -3;
  // Replaces the nullopt of the range case through back(), so that case must stay last in the
  // table; a new case goes above it.
  cases.back().want = List{odd};
  expect_both_paths(cases, testing::Readers<List>{read_waypoints_stream, read_waypoints_content});
}

TEST(MissionWaypointRead, TwoHundredInOrder) {
  std::string doc = "[";
  List want;
  for (int i = 0; i < 200; ++i) {
    if (i) doc += ',';
    // std::to_string writes six decimals, so i = 7 gives latitude 40.070000 and longitude
    // -4.930000.
    doc += R"({"name":"WP)" + std::to_string(i) + R"(","latitude":)" + std::to_string(40 + i * 0.01) +
           R"(,"longitude":)" + std::to_string(-5 + i * 0.01) + "}";
    want.push_back(point("WP" + std::to_string(i), 40 + i * 0.01, -5 + i * 0.01));
  }
  doc += "]";
  auto got = json::read_json<List>(doc);
  ASSERT_TRUE(got.has_value()) << got.error().display();
  // The loop below indexes up to 199, so a wrong length has to stop the test here.
  ASSERT_EQ(got->size(), 200u);
  for (size_t i = 0; i < 200; ++i) {
    EXPECT_EQ((*got)[i].name, want[i].name);
    // The parsed decimal and the computed sum can differ in their last bits; EXPECT_DOUBLE_EQ
    // allows four units in the last place.
    EXPECT_DOUBLE_EQ((*got)[i].latitude, want[i].latitude);
  }
}

}  // namespace
}  // namespace brelmor::mission
