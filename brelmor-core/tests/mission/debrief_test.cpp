/*
 * Checks how a mission debrief and its list of contacts are read from JSON, as objects or as
 * arrays. The small builders give records with the required members set, and the tests add to
 * copies of them to get the richer expected values. Tables run through a text reader and a content
 * reader, with a second message where their faults differ. The last test covers the debrief's
 * direct text reader, which also accepts null and is therefore tested by itself.
 */
#include "brelmor/core/mission/debrief.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mission/both_paths.h"

namespace brelmor::mission {
namespace {

using testing::Case;
using testing::expect_both_paths;
using testing::utc;

MissionDebrief minimal() {
  MissionDebrief d;
  d.started_at = utc(2026, 3, 1, 7, 0, 0);
  d.ended_at = utc(2026, 3, 1, 11, 45, 0);
  d.distance_nm = 12;
  return d;
}

// Leaves label, track type and classification untouched; they must equal the empty texts that the
// array cases write out.
MissionContact contact(std::string id) {
  MissionContact c;
  c.track_id = std::move(id);
  c.first_seen = utc(2026, 3, 1, 8, 15, 0);
  return c;
}

// Written without braces so that debrief can add members before closing the object.
const std::string kBase =
    R"("started_at":"2026-03-01T07:00:00Z","ended_at":"2026-03-01T11:45:00Z","distance_nm":12)";

// extra is pasted in directly after the last base member, so it must start with a comma unless it
// is empty.
std::string debrief(const std::string& extra = "") { return "{" + kBase + extra + "}"; }

TEST(MissionDebriefRead, FormsDefaultsAndFaults) {
  MissionDebrief full = minimal();
  full.report = "RAS";
  full.fuel_used_l = 180.5;
  full.route = {{-4.49, 48.38}, {-4.6, 48.3}};
  MissionContact met = contact("AIS-227006760");
  met.label = "PATRON PÊCHEUR";
  met.track_type = "vessel";
  met.classification = "FRIEND";
  full.contacts = {met, contact("T-2")};
  // Stands for an array that stops after distance_nm: route and contacts then take their empty
  // defaults. The next value adds a route and still has no contacts.
  MissionDebrief five = minimal();
  five.report = "RAS";
  MissionDebrief six = five;
  six.route = {{1, 2}};
  // The first contact is an object and the second an array, so one list mixes both forms. Its
  // 09:15 at +01:00 is the 08:15 UTC set by contact().
  const std::string contacts =
      R"("contacts":[{"track_id":"AIS-227006760","label":"PATRON PÊCHEUR","track_type":"vessel",)"
      R"("classification":"FRIEND","first_seen":"2026-03-01T09:15:00+01:00"},["T-2","","","","2026-03-01T08:15:00Z"]])";
  // Two elements and four elements report the same length 4: when the array ends early, report at
  // position 2 and fuel at 3 take defaults, and distance_nm at 4 is the first without one. Fuel
  // may be null, but report, route and contacts may not, though they can be absent. A route pair
  // needs exactly two numbers; for a third, the text reader stops at it while the content reader
  // reports the count.
  std::vector<Case<MissionDebrief>> cases = {
      {"required members only", debrief(), minimal()},
      {"every member", debrief(R"(,"report":"RAS","fuel_used_l":180.5,"route":[[-4.49,48.38],[-4.6,48.3]],)" + contacts),
       full},
      {"fuel null", debrief(R"(,"fuel_used_l":null)"), minimal()},
      {"five elements", R"(["2026-03-01T07:00:00Z","2026-03-01T11:45:00Z","RAS",null,12])", five},
      {"six elements", R"(["2026-03-01T07:00:00Z","2026-03-01T11:45:00Z","RAS",null,12,[[1,2]]])", six},
      {"no element", "[]", std::nullopt, "invalid length 0, expected struct MissionDebrief with 7 elements"},
      {"one element", R"(["2026-03-01T07:00:00Z"])", std::nullopt,
       "invalid length 1, expected struct MissionDebrief with 7 elements"},
      {"two elements", R"(["2026-03-01T07:00:00Z","2026-03-01T11:45:00Z"])", std::nullopt,
       "invalid length 4, expected struct MissionDebrief with 7 elements"},
      {"four elements", R"(["2026-03-01T07:00:00Z","2026-03-01T11:45:00Z","",null])", std::nullopt,
       "invalid length 4, expected struct MissionDebrief with 7 elements"},
      {"eight elements", R"(["2026-03-01T07:00:00Z","2026-03-01T11:45:00Z","",null,12,[],[],1])", std::nullopt,
       "trailing characters", "invalid length 8, expected 7 elements in sequence"},
      {"report null", debrief(R"(,"report":null)"), std::nullopt, "invalid type: null, expected a string"},
      {"contacts null", debrief(R"(,"contacts":null)"), std::nullopt, "invalid type: null, expected a sequence"},
      {"route null", debrief(R"(,"route":null)"), std::nullopt, "invalid type: null, expected a sequence"},
      {"route pair of three", debrief(R"(,"route":[[1,2],[1,2,3]])"), std::nullopt, "trailing characters",
       "invalid length 3, expected 2 elements in sequence"},
      {"route pair of one", debrief(R"(,"route":[[1]])"), std::nullopt,
       "invalid length 1, expected an array of length 2"},
      {"route pair empty", debrief(R"(,"route":[[]])"), std::nullopt,
       "invalid length 0, expected an array of length 2"},
      {"route pair an object", debrief(R"(,"route":[{}])"), std::nullopt,
       "invalid type: map, expected an array of length 2"},
      {"route value text", debrief(R"(,"route":[["1",2]])"), std::nullopt, R"(invalid type: string "1", expected f64)"},
      {"ended_at and distance missing", R"({"started_at":"2026-03-01T07:00:00Z"})", std::nullopt,
       "missing field `ended_at`"},
      {"distance as integer", debrief(), minimal()},
      {"distance twice", debrief(R"(,"distance_nm":12)"), std::nullopt, "duplicate field `distance_nm`"},
      {"a number in place of the record", "1", std::nullopt, "invalid type: integer `1`, expected struct MissionDebrief"},
  };
  auto readers = testing::generic_readers<MissionDebrief>();
  // The content side is replaced by the debrief's own reader. Its text counterpart yields an
  // optional debrief and not a plain one, so the generic text reader stays in place for this
  // table.
  readers.content = read_debrief_content;
  expect_both_paths(cases, readers);
}

TEST(MissionContactRead, FormsDefaultsAndFaults) {
  using List = std::vector<MissionContact>;
  // Classification and track type are free text: unfamiliar words are kept as they came, with no
  // check against a list of names.
  MissionContact odd = contact("T-9");
  odd.classification = "pas une affiliation";
  odd.track_type = "SUBMARINE";
  // One element reports length 4 because the three texts at positions 1 to 3 default to empty and
  // first_seen at 4 is the first that cannot. Repeated track ids stay as separate contacts, and
  // one bad contact fails the list.
  std::vector<Case<List>> cases = {
      {"required members only", R"([{"track_id":"T-1","first_seen":"2026-03-01T08:15:00Z"}])", List{contact("T-1")}},
      {"free texts", R"([{"track_id":"T-9","track_type":"SUBMARINE","classification":"pas une affiliation","first_seen":"2026-03-01T08:15:00Z"}])",
       List{odd}},
      {"repeated track ids kept", R"([["T-1","","","","2026-03-01T08:15:00Z"],["T-1","","","","2026-03-01T08:15:00Z"]])",
       List{contact("T-1"), contact("T-1")}},
      {"second lacks first_seen",
       R"([{"track_id":"T-1","first_seen":"2026-03-01T08:15:00Z"},{"track_id":"T-2"}])", std::nullopt,
       "missing field `first_seen`"},
      {"no element", "[[]]", std::nullopt, "invalid length 0, expected struct MissionContact with 5 elements"},
      {"one element", R"([["T-1"]])", std::nullopt, "invalid length 4, expected struct MissionContact with 5 elements"},
      {"four elements", R"([["T-1","","",""]])", std::nullopt,
       "invalid length 4, expected struct MissionContact with 5 elements"},
      {"six elements", R"([["T-1","","","","2026-03-01T08:15:00Z",0]])", std::nullopt, "trailing characters",
       "invalid length 6, expected 5 elements in sequence"},
      {"a string element", R"(["T-1"])", std::nullopt, R"(invalid type: string "T-1", expected struct MissionContact)"},
      {"label null", R"([{"track_id":"T-1","label":null}])", std::nullopt, "invalid type: null, expected a string"},
      {"not an array", "{}", std::nullopt, "invalid type: map, expected a sequence"},
  };
  expect_both_paths(cases, testing::Readers<List>{read_contacts_stream, read_contacts_content});
}

TEST(MissionDebriefRead, NullOnTheDirectPathIsNoDebrief) {
  json::TextReader none("null");
  auto got = read_debrief_stream(none);
  // The result has two layers: the outer one tells whether reading succeeded, the inner one
  // whether there was a debrief. For null the read succeeds and the inner layer is empty.
  ASSERT_TRUE(got.has_value()) << got.error().display();
  EXPECT_FALSE(got->has_value());

  // Kept in a named string that lasts to the end of the test, so the text outlives the reader
  // built on it.
  std::string doc = debrief();
  json::TextReader some(doc);
  auto read = read_debrief_stream(some);
  ASSERT_TRUE(read.has_value()) << read.error().display();
  ASSERT_TRUE(read->has_value());
  // The first star unwraps the successful read and the second the debrief inside it; both were
  // asserted above.
  EXPECT_EQ(**read, minimal());
}

}  // namespace
}  // namespace brelmor::mission
