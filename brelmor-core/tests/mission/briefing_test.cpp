/*
 * Checks how a mission briefing is read from JSON, as an object with named members and as an array
 * of 18 values in table order. Small builders make the JSON text and the records it should give,
 * and most cases run through expect_both_paths, which reads each document straight from the text
 * and through a buffered value. The last test covers the direct reader on its own, where null
 * means that there is no briefing.
 */
#include "brelmor/core/mission/briefing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mission/both_paths.h"

namespace brelmor::mission {
namespace {

using testing::Case;
using testing::expect_both_paths;
using testing::utc;

MissionBriefing required_only() {
  // The source, both labels, air temperature and pressure keep their defaults, so comparing with
  // this record also checks what the reader leaves in absent members.
  MissionBriefing b;
  b.captured_at = utc(2026, 3, 1, 6, 0, 0);
  b.wind_speed_kts = 12;
  b.wind_direction_deg = 270;
  b.wind_gusts_kts = 18.5;
  b.beaufort = 4;
  b.wave_height_m = 1.2;
  b.swell_height_m = 2.1;
  b.swell_direction_deg = 280;
  b.swell_period_s = 9;
  b.douglas_degree = 3;
  b.current_speed_kts = 1.5;
  b.current_direction_deg = 90;
  b.ais_vessels = 42;
  return b;
}

// The 18 values in table order, each as JSON text.
std::vector<std::string> full_values() {
  return {R"("2026-03-01T06:00:00Z")", R"("Météo-France")", "12", "270", "18.5", "4",
          R"("Jolie brise")", "1.2", "2.1", "280", "9", "3", R"("Agitée")", "1.5", "90", "11.5", "1013.2", "42"};
}

MissionBriefing full() {
  MissionBriefing b = required_only();
  b.source = "Météo-France";
  b.beaufort_label = "Jolie brise";
  b.sea_state_label = "Agitée";
  b.air_temperature_c = 11.5;
  b.pressure_hpa = 1013.2;
  return b;
}

std::string array_of(size_t count) {
  auto v = full_values();
  // The count may be at most 18, the number of values; 0 gives an empty array.
  std::string out = "[";
  for (size_t i = 0; i < count; ++i) out += (i ? "," : "") + v[i];
  return out + "]";
}

const char* kNames[] = {"captured_at", "source", "wind_speed_kts", "wind_direction_deg", "wind_gusts_kts",
                        "beaufort", "beaufort_label", "wave_height_m", "swell_height_m", "swell_direction_deg",
                        "swell_period_s", "douglas_degree", "sea_state_label", "current_speed_kts",
                        "current_direction_deg", "air_temperature_c", "pressure_hpa", "ais_vessels"};

// The object of the given members of the full briefing, one replaced by `replacement` when set.
std::string object_of(std::initializer_list<int> members, int replaced = -1, const std::string& replacement = "") {
  auto v = full_values();
  std::string out = "{";
  bool first = true;
  for (int i : members) {
    // Members appear in the order given and may repeat, which is how a duplicate field is made.
    // The default of -1 replaces nothing; object_of({5}, 5, "256") gives {"beaufort":256}.
    out += (first ? "\"" : ",\"") + std::string(kNames[i]) + "\":" + (i == replaced ? replacement : v[i]);
    first = false;
  }
  return out + "}";
}

// Indexes into kNames; 1, 6, 12, 15 and 16 are left out because those members may be absent.
const std::initializer_list<int> kRequired = {0, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 17};
const std::initializer_list<int> kAll = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

TEST(MissionBriefingRead, FormsDefaultsAndFaults) {
  MissionBriefing beaufort_255 = required_only();
  beaufort_255.beaufort = 255;
  // Null is accepted for the air temperature but not for the source, which may only be left out. A
  // repeated member is reported before the missing ones, and of two missing members the first in
  // table order is named. With nineteen elements the text path stops at the extra one, while the
  // buffered path knows the full length.
  std::vector<Case<MissionBriefing>> cases = {
      {"required members only", object_of(kRequired), required_only()},
      {"every member", object_of(kAll), full()},
      {"eighteen elements", array_of(18), full()},
      {"air temperature null", object_of(kRequired).replace(1, 0, R"("air_temperature_c":null,)"), required_only()},
      {"source null", object_of(kAll, 1, "null"), std::nullopt, "invalid type: null, expected a string"},
      {"beaufort 255", object_of(kRequired, 5, "255"), beaufort_255},
      {"beaufort 256", object_of(kRequired, 5, "256"), std::nullopt, "invalid value: integer `256`, expected u8"},
      {"beaufort -1", object_of(kRequired, 5, "-1"), std::nullopt, "invalid value: integer `-1`, expected u8"},
      {"beaufort 4.0", object_of(kRequired, 5, "4.0"), std::nullopt,
       "invalid type: floating point `4.0`, expected u8"},
      {"douglas as text", object_of(kRequired, 11, R"("3")"), std::nullopt,
       R"(invalid type: string "3", expected u8)"},
      {"ais_vessels beyond 32 bits", object_of(kRequired, 17, "4294967296"), std::nullopt,
       "invalid value: integer `4294967296`, expected u32"},
      {"ais_vessels 4294967295", object_of(kRequired, 17, "4294967295"), std::nullopt},
      {"captured_at and ais_vessels missing", object_of({2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14}), std::nullopt,
       "missing field `captured_at`"},
      {"ais_vessels missing", object_of({0, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14}), std::nullopt,
       "missing field `ais_vessels`"},
      {"wind twice", object_of({0, 2, 2}), std::nullopt, "duplicate field `wind_speed_kts`"},
      {"a string in place of the record", R"("calme")", std::nullopt,
       R"(invalid type: string "calme", expected struct MissionBriefing)"},
      {"nineteen elements", array_of(18).replace(array_of(18).size() - 1, 0, ",0"), std::nullopt,
       "trailing characters", "invalid length 19, expected 18 elements in sequence"},
  };
  MissionBriefing max_vessels = required_only();
  max_vessels.ais_vessels = 4294967295u;
  // Fills in the expected record of the row for 4294967295, the largest u32. The index counts rows
  // from 0, so it must follow when rows are added or removed above; without a record the row would
  // be taken for an error case.
  cases[11].want = max_vessels;
  // An array that ends early fails at the first required member at or after its end.
  const size_t fails_at[18] = {0, 2, 2, 3, 4, 5, 7, 7, 8, 9, 10, 11, 13, 13, 14, 17, 17, 17};
  for (size_t len = 0; len < 18; ++len) {
    cases.push_back({"array of " + std::to_string(len), array_of(len), std::nullopt,
                     "invalid length " + std::to_string(fails_at[len]) +
                         ", expected struct MissionBriefing with 18 elements"});
  }
  auto readers = testing::generic_readers<MissionBriefing>();
  // The buffered path uses the briefing's own reader, while the text path keeps the generic one.
  readers.content = read_briefing_content;
  expect_both_paths(cases, readers);
}

TEST(MissionBriefingRead, NullOnTheDirectPathIsNoBriefing) {
  json::TextReader none(" null");
  // The outer result tells whether reading failed, the inner optional whether there was a
  // briefing.
  auto got = read_briefing_stream(none);
  ASSERT_TRUE(got.has_value()) << got.error().display();
  EXPECT_FALSE(got->has_value());

  std::string doc = object_of(kAll);
  json::TextReader some(doc);
  auto read = read_briefing_stream(some);
  ASSERT_TRUE(read.has_value()) << read.error().display();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(**read, full());

  // A leading n commits the reader to null, so the wrong last letter is a syntax error and not a
  // type error.
  json::TextReader wrong("nulx");
  auto bad = read_briefing_stream(wrong);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "expected ident");
}

}  // namespace
}  // namespace brelmor::mission
