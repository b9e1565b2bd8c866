/*
 * Checks how tactical bubbles, their geometry and their unit id lists are read from JSON. Expected
 * values are built by hand, paired with JSON in case tables and handed to expect_both_paths with
 * two readers, one for the text stream and one for already parsed content. A case gives a value or
 * a fault message; a second message stands for the content reader where its wording differs. The
 * last test checks the lookup from member names to positions.
 */
#include "brelmor/core/mission/bubble.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mission/both_paths.h"

namespace brelmor::mission {
namespace {

using testing::Case;
using testing::expect_both_paths;
using testing::utc;
using model::ZoneShape;

// Expected value for the cases that succeed. Its time is 10:30 UTC while bubble_doc writes 12:30
// with a +02:00 offset, so a match also shows that the offset is applied.
TacticalBubble bubble() {
  TacticalBubble b;
  b.id = "B1";
  b.name = "Iroise";
  b.geometry.shape = ZoneShape::circle;
  b.geometry.center_lat = 48.3;
  b.geometry.center_lon = -4.8;
  b.geometry.radius_nm = 12;
  b.osc_id = "U7";
  b.unit_ids = {"U7", "U2", "U9"};
  b.created_by = "cdt.leroux";
  b.created_at = utc(2026, 5, 4, 10, 30, 0);
  return b;
}

// Raw JSON, spliced into the document unquoted. It leaves out the corner and points members, which
// must then equal the defaults left in bubble().
const std::string kGeometry = R"({"shape":"circle","center_lat":48.3,"center_lon":-4.8,"radius_nm":12})";

// Both arguments are pasted in as raw text. extra follows the last member and so must start with a
// comma; units sits between two members and must end with one, or be empty to drop unit_ids.
std::string bubble_doc(const std::string& extra = "", const std::string& units = R"("unit_ids":["U7","U2","U9"],)") {
  return R"({"id":"B1","name":"Iroise","geometry":)" + kGeometry + R"(,"osc_id":"U7",)" + units +
         R"("created_by":"cdt.leroux","created_at":"2026-05-04T12:30:00+02:00")" + extra + "}";
}

TEST(TacticalBubbleRead, FormsDefaultsAndFaults) {
  // An absent list and an empty one must read alike, so both cases share this value.
  TacticalBubble no_units = bubble();
  no_units.unit_ids.clear();
  // In the array form a length fault gives the position where reading stopped. With four elements
  // unit_ids at position 4 takes its empty default, then created_by at 5 is missing, hence length
  // 5; with two, geometry at 2 has no default, hence 2. In the object form the first missing
  // member in declaration order is named. The bad date case overwrites the 25 characters of the
  // timestamp; find runs on a second, equal document, so its offset fits the first.
  std::vector<Case<TacticalBubble>> cases = {
      {"object", bubble_doc(), bubble()},
      {"unit_ids absent", bubble_doc("", ""), no_units},
      {"unit_ids empty", bubble_doc("", R"("unit_ids":[],)"), no_units},
      {"an extra colour member", bubble_doc(R"(,"color":"#00FF00","style":{"w":[1,2]})"), bubble()},
      {"seven elements",
       R"(["B1","Iroise",["circle",48.3,-4.8,12,null,null,null,null,[]],"U7",["U7","U2","U9"],"cdt.leroux","2026-05-04T10:30:00Z"])",
       bubble()},
      {"six elements", R"(["B1","Iroise",{"shape":"circle"},"U7",[],"cdt.leroux"])", std::nullopt,
       "invalid length 6, expected struct TacticalBubble with 7 elements"},
      {"four elements: unit_ids defaults, created_by fails", R"(["B1","Iroise",{"shape":"circle"},"U7"])",
       std::nullopt, "invalid length 5, expected struct TacticalBubble with 7 elements"},
      {"two elements", R"(["B1","Iroise"])", std::nullopt,
       "invalid length 2, expected struct TacticalBubble with 7 elements"},
      {"eight elements",
       R"(["B1","Iroise",{"shape":"circle"},"U7",[],"cdt.leroux","2026-05-04T10:30:00Z",0])", std::nullopt,
       "trailing characters", "invalid length 8, expected 7 elements in sequence"},
      {"unit_ids null", bubble_doc("", R"("unit_ids":null,)"), std::nullopt,
       "invalid type: null, expected a sequence"},
      {"unit id not a string", bubble_doc("", R"("unit_ids":["U7",7],)"), std::nullopt,
       "invalid type: integer `7`, expected a string"},
      {"empty object", "{}", std::nullopt, "missing field `id`"},
      {"geometry and osc_id missing", R"({"id":"B1","name":"n","created_by":"x","created_at":"2026-05-04T10:30:00Z"})",
       std::nullopt, "missing field `geometry`"},
      {"created_at missing", R"({"id":"B1","name":"n","geometry":{"shape":"polygon"},"osc_id":"U","created_by":"x"})",
       std::nullopt, "missing field `created_at`"},
      {"id twice", R"({"id":"B1","id":"B1"})", std::nullopt, "duplicate field `id`"},
      {"created_at not a date", bubble_doc().replace(bubble_doc().find("2026-05-04T12"), 25, "04/05/2026 12:30:00+02:00"),
       std::nullopt, "input contains invalid characters"},
      {"a string in place of the record", R"("B1")", std::nullopt,
       R"(invalid type: string "B1", expected struct TacticalBubble)"},
      {"geometry as a string", R"({"geometry":"circle"})", std::nullopt,
       R"(invalid type: string "circle", expected struct BubbleGeometry)"},
  };
  expect_both_paths(cases, testing::Readers<TacticalBubble>{deserialize_bubble_stream, deserialize_bubble_content});
}

TEST(BubbleGeometryRead, FormsDefaultsAndFaults) {
  BubbleGeometry shape_only;
  shape_only.shape = ZoneShape::rectangle;
  BubbleGeometry polygon;
  polygon.shape = ZoneShape::polygon;
  polygon.points = {{-4.5, 48.3}, {-4.4, 48.4}};
  // Copied while shape_only holds just the shape, so centre, radius and points stay at their
  // defaults.
  BubbleGeometry rect = shape_only;
  rect.min_lat = 48;
  rect.min_lon = -5;
  rect.max_lat = 49;
  rect.max_lon = -4;
  const std::string names = "expected one of `circle`, `rectangle`, `polygon`";
  // Numbers may be null or absent in an object, but an array must hold a place for them: seven
  // elements fail because max_lon at position 7 is missing, though null would do there. points at
  // position 8 may be left off, yet an explicit null for it is refused. For a point of three
  // numbers the text reader stops at the third, while the content reader reports the full count.
  std::vector<Case<BubbleGeometry>> cases = {
      {"shape only", R"({"shape":"rectangle"})", shape_only},
      {"null numbers read as absent", R"({"shape":"rectangle","center_lat":null,"radius_nm":null})", shape_only},
      {"rectangle", R"({"shape":"rectangle","min_lat":48,"min_lon":-5,"max_lat":49,"max_lon":-4})", rect},
      {"a polygon of two points is not checked", R"({"shape":"polygon","points":[[-4.5,48.3],[-4.4,48.4]]})",
       polygon},
      {"nine elements", R"(["polygon",null,null,null,null,null,null,null,[[-4.5,48.3],[-4.4,48.4]]])", polygon},
      {"eight elements: empty points", R"(["rectangle",null,null,null,48,-5,49,-4])", rect},
      {"seven elements", R"(["rectangle",null,null,null,48,-5,49])", std::nullopt,
       "invalid length 7, expected struct BubbleGeometry with 9 elements"},
      {"ten elements", R"(["rectangle",null,null,null,48,-5,49,-4,[],null])", std::nullopt, "trailing characters",
       "invalid length 10, expected 9 elements in sequence"},
      {"unknown shape", R"({"shape":"hexagon"})", std::nullopt, "unknown variant `hexagon`, " + names},
      {"shape with a capital", R"({"shape":"Circle"})", std::nullopt, "unknown variant `Circle`, " + names},
      {"shape missing", R"({"radius_nm":3})", std::nullopt, "missing field `shape`"},
      {"points null", R"({"shape":"polygon","points":null})", std::nullopt,
       "invalid type: null, expected a sequence"},
      {"a point of three numbers", R"({"shape":"polygon","points":[[1,2,3]]})", std::nullopt,
       "trailing characters", "invalid length 3, expected 2 elements in sequence"},
      {"a point of one number", R"({"shape":"polygon","points":[[1]]})", std::nullopt,
       "invalid length 1, expected an array of length 2"},
      {"a point that is a number", R"({"shape":"polygon","points":[1]})", std::nullopt,
       "invalid type: integer `1`, expected an array of length 2"},
      {"a point holding null", R"({"shape":"polygon","points":[[null,2]]})", std::nullopt,
       "invalid type: null, expected f64"},
      {"radius as text", R"({"shape":"circle","radius_nm":"5"})", std::nullopt,
       R"(invalid type: string "5", expected f64)"},
      {"radius twice", R"({"shape":"circle","radius_nm":5,"radius_nm":5})", std::nullopt,
       "duplicate field `radius_nm`"},
      {"a boolean in place of the record", "true", std::nullopt,
       "invalid type: boolean `true`, expected struct BubbleGeometry"},
  };
  expect_both_paths(cases, testing::Readers<BubbleGeometry>{deserialize_bubble_geometry_stream,
                                                            deserialize_bubble_geometry_content});
}

TEST(UnitIds, ListOfTexts) {
  using List = std::vector<std::string>;
  std::vector<Case<List>> cases = {
      {"empty", "[]", List{}},
      {"in order", R"(["b","a","b"])", List{"b", "a", "b"}},
      {"escapes decoded", R"(["\u00e9\n"])", List{"\xc3\xa9\n"}},
      {"not an array", R"("a")", std::nullopt, R"(invalid type: string "a", expected a sequence)"},
      {"a null element", R"(["a",null])", std::nullopt, "invalid type: null, expected a string"},
  };
  expect_both_paths(cases, testing::Readers<List>{read_unit_ids_stream, read_unit_ids_content});
}

TEST(BubbleFields, NamesMapToPositions) {
  // Positions count from 0 and match the array form: unit_ids is 4 here and the fifth element
  // there. A name that is unknown or differs in case gives nullopt, in line with the extra colour
  // member being skipped by the readers.
  EXPECT_EQ(visit_bubble_field("id"), 0u);
  EXPECT_EQ(visit_bubble_field("unit_ids"), 4u);
  EXPECT_EQ(visit_bubble_field("created_at"), 6u);
  EXPECT_EQ(visit_bubble_field("Created_at"), std::nullopt);
  EXPECT_EQ(visit_bubble_field("color"), std::nullopt);
  EXPECT_EQ(visit_bubble_geometry_field("shape"), 0u);
  EXPECT_EQ(visit_bubble_geometry_field("points"), 8u);
  EXPECT_EQ(visit_bubble_geometry_field("zone_type"), std::nullopt);
}

}  // namespace
}  // namespace brelmor::mission
