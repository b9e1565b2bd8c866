/*
 * Checks how a tide record and its list of entries are read, from text and from a buffered value.
 * Cases pair a document with the expected record or error message and go through
 * expect_both_paths. A record may be an object or an array, and so may an entry inside it, so the
 * cases mix the two forms. The list readers are also tested directly, without a record around
 * them.
 */
#include "brelmor/core/mission/tide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mission/both_paths.h"

namespace brelmor::mission {
namespace {

using testing::Case;
using testing::expect_both_paths;

TideInfo brest() {
  TideInfo t;
  t.port = "Brest";
  t.coefficient = "95";
  t.entries = {{"PM 06H12", 6.9}, {"BM 12H30", 1.2}};
  return t;
}

TEST(TideInfoRead, FormsDefaultsAndFaults) {
  TideInfo port_only;
  port_only.port = "Brest";
  // A time is kept as the text it was given, even when it looks like a full date; turning it into
  // a date would lose labels such as PM 06H12.
  TideInfo date_text;
  date_text.entries = {{"2026-03-01T06:12:00Z", 6}};
  // The record and its entries follow different rules. The three members of the record have
  // defaults, so {} and [] both read as an empty tide, while an entry needs both time and
  // height_m. An entry with neither reports time, the first one checked. Absent is not the same as
  // null, which is refused for port, entries and height_m.
  std::vector<Case<TideInfo>> cases = {
      {"every member",
       R"({"port":"Brest","coefficient":"95","entries":[{"time":"PM 06H12","height_m":6.9},["BM 12H30",1.2]]})",
       brest()},
      {"empty object", "{}", TideInfo{}},
      {"empty array", "[]", TideInfo{}},
      {"one element", R"(["Brest"])", port_only},
      {"three elements", R"(["Brest","95",[["PM 06H12",6.9],{"height_m":1.2,"time":"BM 12H30"}]])", brest()},
      {"four elements", R"(["Brest","95",[],null])", std::nullopt, "trailing characters",
       "invalid length 4, expected 3 elements in sequence"},
      {"a full date as time stays text", R"({"entries":[{"time":"2026-03-01T06:12:00Z","height_m":6}]})",
       date_text},
      {"null in place of the record", "null", std::nullopt, "invalid type: null, expected struct TideInfo"},
      {"a number in place of the record", "3", std::nullopt, "invalid type: integer `3`, expected struct TideInfo"},
      {"port null", R"({"port":null})", std::nullopt, "invalid type: null, expected a string"},
      {"coefficient a number", R"({"coefficient":95})", std::nullopt,
       "invalid type: integer `95`, expected a string"},
      {"entries null", R"({"entries":null})", std::nullopt, "invalid type: null, expected a sequence"},
      {"port twice", R"({"port":"a","port":"a"})", std::nullopt, "duplicate field `port`"},
      {"unknown member", R"({"Port":"x","ports":[1],"port":"Brest"})", port_only},
      {"entry with time only", R"({"entries":[{"time":"PM"}]})", std::nullopt, "missing field `height_m`"},
      {"empty entry", R"({"entries":[{}]})", std::nullopt, "missing field `time`"},
      {"entry of one value", R"({"entries":[["PM"]]})", std::nullopt,
       "invalid length 1, expected struct TideEntry with 2 elements"},
      {"entry of three values", R"({"entries":[["PM",1,2]]})", std::nullopt, "trailing characters",
       "invalid length 3, expected 2 elements in sequence"},
      {"entry as a string", R"({"entries":["PM"]})", std::nullopt,
       R"(invalid type: string "PM", expected struct TideEntry)"},
      {"height null", R"({"entries":[{"time":"PM","height_m":null}]})", std::nullopt,
       "invalid type: null, expected f64"},
  };
  expect_both_paths(cases, testing::Readers<TideInfo>{read_tide_stream, read_tide_content});
}

TEST(TideEntriesRead, IntegerHeightAndLongLists) {
  using List = std::vector<TideEntry>;
  // The document and the expected list grow in the same loop, so the comparison covers order as
  // well as content. At i = 3 the document gains time T3 with height 3, and the list gains T3 with
  // 3.0.
  std::string doc = "[";
  List want;
  for (int i = 0; i < 20; ++i) {
    if (i) doc += ',';
    doc += R"({"time":"T)" + std::to_string(i) + R"(","height_m":)" + std::to_string(i) + "}";
    want.push_back({"T" + std::to_string(i), static_cast<double>(i)});
  }
  doc += "]";
  std::vector<Case<List>> cases = {
      {"integer height reads as a float", R"([{"time":"PM","height_m":6}])", List{{"PM", 6.0}}},
      {"twenty entries", doc, want},
      {"an object in place of the list", "{}", std::nullopt, "invalid type: map, expected a sequence"},
  };
  expect_both_paths(cases, testing::Readers<List>{read_tide_entries_stream, read_tide_entries_content});
}

}  // namespace
}  // namespace brelmor::mission
