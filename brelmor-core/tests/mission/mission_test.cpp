/*
 * Checks that a mission document gives the intended record or error both when read straight from
 * text and when buffered as a JSON value first. Tables of cases pair a document with its expected
 * result, and expect_both_paths takes them with the two readers from mission_readers(). Times
 * absent from a document come from a clock, so those readers supply one with predictable readings,
 * and bare() holds the record that results. Separate tests cover the order of clock readings, the
 * nesting limit and the status value alone.
 */
#include "brelmor/core/mission/mission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mission/both_paths.h"

namespace brelmor::mission {
namespace {

using testing::Case;
using testing::expect_both_paths;
using testing::utc;

// A clock that ticks one second at each reading, from a fixed instant, so
// that a test sees which default read it and in which order.
struct TickingClock {
  int64_t next = 0;
  DateTime operator()() { return utc(2030, 1, 1, 0, 0, static_cast<unsigned>(next++)); }
};

// Both lambdas make their own clock when called, so the count restarts at zero for a new document
// and no case depends on how many ran before it. std::ref keeps the reader on this one counter
// even if it copies the clock it is handed.
testing::Readers<Mission> mission_readers() {
  return {[](json::TextReader& r) {
            TickingClock clock;
            return deserialize_mission_stream(r, std::ref(clock));
          },
          [](json::BufferedValue&& v) {
            TickingClock clock;
            return deserialize_mission_content(std::move(v), std::ref(clock));
          }};
}

// What a mission with only a title and a date reads as.
Mission bare() {
  // kBare gives the date as 08:00 at +01:00, hence 07:00 UTC here. created_at takes the clock's
  // first reading, second 0, and updated_at the next one, second 1; a reader that took them in the
  // other order would not match.
  Mission m;
  m.title = "Surveillance Iroise";
  m.scheduled_at = utc(2026, 3, 1, 7, 0, 0);
  m.created_at = utc(2030, 1, 1, 0, 0, 0);
  m.updated_at = utc(2030, 1, 1, 0, 0, 1);
  return m;
}

const std::string kBare = R"("title":"Surveillance Iroise","scheduled_at":"2026-03-01T08:00:00+01:00")";

// extra lands directly after the date, so it has to bring its own leading comma. Left empty, it
// gives the smallest object that reads as a mission.
std::string mission(const std::string& extra = "") { return "{" + kBare + extra + "}"; }

const std::string kStatusNames = "expected one of `draft`, `sent`, `done`";

TEST(MissionRead, Defaults) {
  // These checks look at a record built in C++, not at one that was read. They pin the default
  // values themselves, because the cases below compare with bare() and would miss a default that
  // changed in the struct and the reader alike.
  Mission m = bare();
  EXPECT_EQ(m.id, "");
  EXPECT_EQ(m.time_zone, "A");
  EXPECT_EQ(m.speeds_kn, (std::vector<double>{6, 9, 10, 12, 15}));
  EXPECT_EQ(m.cruise_speed_kn, 10);
  EXPECT_EQ(m.fuel_margin_pct, 30);
  EXPECT_EQ(m.status, MissionStatus::draft);
  EXPECT_EQ(m.tide, TideInfo{});

  // With created_at given the clock is read once, so updated_at gets second 0. Second 1 would mean
  // that a reading was spent on a time the document already had.
  Mission created_given = bare();
  created_given.created_at = utc(2026, 2, 1, 12, 0, 0);
  created_given.updated_at = utc(2030, 1, 1, 0, 0, 0);
  Mission no_speeds = bare();
  no_speeds.speeds_kn.clear();
  // The array form goes by position: id, unit_id, title, scheduled_at. Four elements are enough
  // because the members after them have defaults or may be absent.
  Mission four = bare();
  four.id = "M-1";
  four.unit_id = "U7";
  std::vector<Case<Mission>> cases = {
      {"title and date only", mission(), bare()},
      {"created_at given: updated_at is the clock's, not created_at",
       mission(R"(,"created_at":"2026-02-01T12:00:00Z")"), created_given},
      {"empty speeds stay empty", mission(R"(,"speeds_kn":[])"), no_speeds},
      {"optional members null", mission(R"(,"zone":null,"briefing":null,"debrief":null,"fuel_lph":null,"sent_at":null)"),
       bare()},
      {"unknown and miscased members skipped",
       mission(R"(,"priority":"haute","Title":"autre","x":{"y":[[[{}]]]})"), bare()},
      {"four elements", R"(["M-1","U7","Surveillance Iroise","2026-03-01T07:00:00Z"])", four},
  };
  expect_both_paths(cases, mission_readers());
}

// title is checked before scheduled_at, so an empty object reports the title although both are
// missing. Member names are compared with their case: Title is skipped as unknown, which leaves
// title missing. A repeated member is refused even when its first value was null, so having seen
// it must be tracked apart from having a value.
TEST(MissionRead, Faults) {
  // nullopt marks a document that must fail, and the text after it is the message. A second
  // message stands where the buffered path words the failure differently: on 23 elements the text
  // path reports trailing characters, while the buffered one can give the length. Having a default
  // does not make null acceptable: tide, speeds_kn, notes, time_zone and status may be absent but
  // not null.
  std::vector<Case<Mission>> cases = {
      {"empty object", "{}", std::nullopt, "missing field `title`"},
      {"no date", R"({"title":"x"})", std::nullopt, "missing field `scheduled_at`"},
      {"neither, with other members", R"({"notes":"x","id":"M"})", std::nullopt, "missing field `title`"},
      {"Title with a capital", R"({"Title":"x","scheduled_at":"2026-03-01T07:00:00Z"})", std::nullopt,
       "missing field `title`"},
      {"notes twice", mission(R"(,"notes":"a","notes":"b")"), std::nullopt, "duplicate field `notes`"},
      {"sent_at twice after null", mission(R"(,"sent_at":null,"sent_at":null)"), std::nullopt,
       "duplicate field `sent_at`"},
      {"tide null", mission(R"(,"tide":null)"), std::nullopt, "invalid type: null, expected struct TideInfo"},
      {"speeds null", mission(R"(,"speeds_kn":null)"), std::nullopt, "invalid type: null, expected a sequence"},
      {"notes null", mission(R"(,"notes":null)"), std::nullopt, "invalid type: null, expected a string"},
      {"time_zone null", mission(R"(,"time_zone":null)"), std::nullopt, "invalid type: null, expected a string"},
      {"status null", mission(R"(,"status":null)"), std::nullopt, "expected value",
       "invalid type: null, expected string or map"},
      {"status archived", mission(R"(,"status":"archived")"), std::nullopt,
       "unknown variant `archived`, " + kStatusNames},
      {"status capitalised", mission(R"(,"status":"Draft")"), std::nullopt, "unknown variant `Draft`, " + kStatusNames},
      {"status a number", mission(R"(,"status":1)"), std::nullopt, "expected value",
       "invalid type: integer `1`, expected string or map"},
      {"zone without shape",
       mission(R"(,"zone":{"id":"Z","name":"n","created_at":"2026-03-01T07:00:00Z"})"), std::nullopt,
       "missing field `shape`"},
      {"a speed as text", mission(R"(,"speeds_kn":[6,"9"])"), std::nullopt, R"(invalid type: string "9", expected f64)"},
      {"declination as text", mission(R"(,"declination_deg":"-2")"), std::nullopt,
       R"(invalid type: string "-2", expected f64)"},
      {"a bad waypoint fails the mission", mission(R"(,"waypoints":[["DEP",48,-4],["WP1",48]])"), std::nullopt,
       "invalid length 2, expected struct MissionWaypoint with 7 elements"},
      {"a bad contact deep inside fails the mission",
       mission(R"(,"debrief":{"started_at":"2026-03-01T07:00:00Z","ended_at":"2026-03-01T09:00:00Z","distance_nm":1,)"
               R"("contacts":[{"track_id":"T"}]})"),
       std::nullopt, "missing field `first_seen`"},
      {"scheduled_at without offset", R"({"title":"x","scheduled_at":"2026-03-01T08:00:00"})", std::nullopt,
       "premature end of input"},
      {"three elements", R"(["M-1","U7","Surveillance Iroise"])", std::nullopt,
       "invalid length 3, expected struct Mission with 22 elements"},
      {"two elements", R"(["M-1","U7"])", std::nullopt, "invalid length 2, expected struct Mission with 22 elements"},
      {"no element", "[]", std::nullopt, "invalid length 2, expected struct Mission with 22 elements"},
      {"twenty-three elements",
       R"(["","","t","2026-03-01T07:00:00Z","A",0,[],10,null,30,[],{},"","draft","","2026-03-01T07:00:00Z",)"
       R"("2026-03-01T07:00:00Z",null,null,[],null,null,0])",
       std::nullopt, "trailing characters", "invalid length 23, expected 22 elements in sequence"},
      {"a string in place of the record", R"("M-1")", std::nullopt,
       R"(invalid type: string "M-1", expected struct Mission)"},
      {"null in place of the record", "null", std::nullopt, "invalid type: null, expected struct Mission"},
  };
  // The length in the short-array messages is the position of the first required element not
  // found, which need not be the array's size. An empty array gives 2, since positions 0 and 1
  // have defaults and title sits at 2. Two elements give 2 as well, and three give 3, where
  // scheduled_at belongs.
  expect_both_paths(cases, mission_readers());
}

// One expected record serves both layouts, all 22 elements by position and the same values by
// name. The created and updated times are in the documents, so a reading of the ticking clock,
// which is in 2030, would show up as a mismatch.
TEST(MissionRead, FullArrayForm) {
  Mission want = bare();
  want.id = "M-1";
  want.time_zone = "Z";
  want.declination_deg = -1.5;
  want.speeds_kn = {8};
  want.fuel_lph = 40;
  want.status = MissionStatus::sent;
  want.created_at = utc(2026, 2, 1);
  want.updated_at = utc(2026, 2, 2);
  want.sent_at = utc(2026, 2, 3);
  want.crew = {{"Le Gall", "Patron"}};
  std::vector<Case<Mission>> cases = {
      {"twenty-two elements",
       R"(["M-1","","Surveillance Iroise","2026-03-01T07:00:00Z","Z",-1.5,[8],10,40,30,[],[],"","sent","",)"
       R"("2026-02-01T00:00:00Z","2026-02-02T00:00:00Z","2026-02-03T00:00:00Z",null,[["Le Gall","Patron"]],null,null])",
       want},
      {"status in its object form", mission(R"(,"id":"M-1","time_zone":"Z","declination_deg":-1.5,"speeds_kn":[8],)"
                                            R"("fuel_lph":40,"status":{"sent":null},"created_at":"2026-02-01T00:00:00Z",)"
                                            R"("updated_at":"2026-02-02T00:00:00Z","sent_at":"2026-02-03T00:00:00Z",)"
                                            R"("crew":[{"name":"Le Gall","role":"Patron"}])"),
       want},
  };
  expect_both_paths(cases, mission_readers());
}

TEST(MissionRead, ClockReadOncePerAbsentTimeCreatedFirst) {
  std::vector<DateTime> readings;
  Clock clock = [&] {
    // The size before the push supplies the second: 0 for the first reading, 1 for the next.
    // Distinct values let the checks below tell which member took which reading.
    readings.push_back(utc(2031, 6, 1, 0, 0, static_cast<unsigned>(readings.size())));
    return readings.back();
  };
  std::string doc = mission();
  json::TextReader r(doc);
  auto m = deserialize_mission_stream(r, clock);
  ASSERT_TRUE(m.has_value()) << m.error().display();
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_EQ(m->created_at, readings[0]);
  EXPECT_EQ(m->updated_at, readings[1]);

  // Both present: the clock is not read.
  readings.clear();
  auto value = json::parse_buffered(
      mission(R"(,"created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-02T00:00:00Z")"));
  ASSERT_TRUE(value.has_value());
  auto given = deserialize_mission_content(std::move(*value), clock);
  ASSERT_TRUE(given.has_value()) << given.error().display();
  EXPECT_TRUE(readings.empty());
  EXPECT_EQ(given->updated_at, utc(2026, 1, 2));
}

// The exact time cannot be known here, so the two defaults are bracketed by readings taken before
// and after. Equality is allowed because successive readings of the system time may coincide.
TEST(MissionRead, WithoutAClockTheSystemTimeIsTaken) {
  DateTime before = DateTime::now();
  auto m = json::read_json<Mission>(mission());
  DateTime after = DateTime::now();
  ASSERT_TRUE(m.has_value()) << m.error().display();
  EXPECT_LE(before, m->created_at);
  EXPECT_LE(m->created_at, m->updated_at);
  EXPECT_LE(m->updated_at, after);
}

// Nesting: 127 arrays and objects open at once are allowed, the 128th is not.
// The text path only skips an unknown member's value and does not count it;
// the buffered path holds the whole document first, so every level counts.
TEST(MissionRead, NestingLimitInAnUnknownMember) {
  // The mission's own braces count as one level on the buffered path: 126 inner arrays make 127
  // and fit, 127 make 128 and are refused.
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  std::vector<Case<Mission>> cases = {
      {"mission plus 126 levels", mission(R"(,"x":)" + nested(126)), bare()},
      {"mission plus 127 levels", mission(R"(,"x":)" + nested(127)), bare()},
      {"mission plus 200 levels", mission(R"(,"x":)" + nested(200)), bare()},
  };
  auto readers = mission_readers();
  // The text path skips all three.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = testing::read_text_path(readers, c.json);
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_EQ(*got, bare());
  }
  auto fits = testing::read_buffered_path(readers, cases[0].json);
  ASSERT_TRUE(fits.has_value()) << fits.error().display();
  EXPECT_EQ(*fits, bare());
  for (size_t i : {1, 2}) {
    auto refused = testing::read_buffered_path(readers, cases[i].json);
    ASSERT_FALSE(refused.has_value()) << cases[i].name;
    EXPECT_EQ(refused.error().message, "recursion limit exceeded");
  }
}

// A hostile document: far deeper than any stack would hold if skipping or
// buffering recursed without bound.
TEST(MissionRead, VeryDeepUnknownMemberNeitherCrashesNorIsBuffered) {
  std::string doc = mission(R"(,"x":)" + std::string(200000, '[') + std::string(200000, ']'));
  auto readers = mission_readers();
  auto text = testing::read_text_path(readers, doc);
  ASSERT_TRUE(text.has_value()) << text.error().display();
  EXPECT_EQ(*text, bare());
  auto buffered = testing::read_buffered_path(readers, doc);
  ASSERT_FALSE(buffered.has_value());
  EXPECT_EQ(buffered.error().message, "recursion limit exceeded");

  // Unclosed: the text ends inside the skipped value.
  std::string cut = "{" + kBare + R"(,"x":)" + std::string(200000, '{');
  auto cut_text = testing::read_text_path(readers, cut);
  ASSERT_FALSE(cut_text.has_value());
  EXPECT_EQ(cut_text.error().category, json::ErrorCategory::syntax);
}

TEST(MissionStatusRead, BothPaths) {
  using testing::Readers;
  // A status is a string or an object whose one member is the name with null as its value. Names
  // must match in lower case, and other JSON types are refused with a different message on each
  // path.
  std::vector<Case<MissionStatus>> cases = {
      {"draft", R"("draft")", MissionStatus::draft},
      {"sent", R"("sent")", MissionStatus::sent},
      {"done object", R"({"done":null})", MissionStatus::done},
      {"upper case", R"("DONE")", std::nullopt, "unknown variant `DONE`, " + kStatusNames},
      {"boolean", "true", std::nullopt, "expected value", "invalid type: boolean `true`, expected string or map"},
  };
  expect_both_paths(cases, Readers<MissionStatus>{read_mission_status_stream, read_mission_status_content});
  EXPECT_EQ(mission_status_name(MissionStatus::done), "done");
}

}  // namespace
}  // namespace brelmor::mission
