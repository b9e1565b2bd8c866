/*
 * Checks how a crew list is read from JSON, with members given as objects or as arrays of name and
 * role. A table of inputs and expected lists or faults runs through both the text reader and the
 * content reader.
 */
#include "brelmor/core/mission/crew.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mission/both_paths.h"

namespace brelmor::mission {
namespace {

using testing::Case;
using testing::expect_both_paths;
using List = std::vector<CrewMember>;

TEST(CrewRead, FormsDefaultsAndFaults) {
  std::string thirty = "[";
  List want_thirty;
  for (int i = 0; i < 30; ++i) {
    // The JSON text and the expected list grow together, so order and count are both compared; the
    // comma goes before each element but the first.
    if (i) thirty += ',';
    thirty += R"(["Marin )" + std::to_string(i) + R"(","Matelot"])";
    want_thirty.push_back({"Marin " + std::to_string(i), "Matelot"});
  }
  thirty += "]";
  // A name is required but may be empty. A role may be left out in either form, as with
  // ["Kerjean"], and then reads as empty text; an explicit null role is a fault.
  std::vector<Case<List>> cases = {
      {"empty crew", "[]", List{}},
      {"objects and arrays", R"([{"name":"Le Gall","role":"Patron"},["Morvan","Mécanicien"],["Kerjean"]])",
       List{{"Le Gall", "Patron"}, {"Morvan", "Mécanicien"}, {"Kerjean", ""}}},
      {"role absent", R"([{"name":"Le Gall"}])", List{{"Le Gall", ""}}},
      {"empty name accepted", R"([{"name":""}])", List{{"", ""}}},
      {"thirty members", thirty, want_thirty},
      {"role only", R"([{"role":"Patron"}])", std::nullopt, "missing field `name`"},
      {"role twice", R"([{"name":"A","role":"x","role":"x"}])", std::nullopt, "duplicate field `role`"},
      {"empty array member", "[[]]", std::nullopt, "invalid length 0, expected struct CrewMember with 2 elements"},
      {"three values", R"([["A","B","C"]])", std::nullopt, "trailing characters",
       "invalid length 3, expected 2 elements in sequence"},
      {"a string member", R"(["A"])", std::nullopt, R"(invalid type: string "A", expected struct CrewMember)"},
      {"role null", R"([{"name":"A","role":null}])", std::nullopt, "invalid type: null, expected a string"},
      {"not an array", R"({"name":"A"})", std::nullopt, "invalid type: map, expected a sequence"},
  };
  expect_both_paths(cases, testing::Readers<List>{read_crew_stream, read_crew_content});
}

}  // namespace
}  // namespace brelmor::mission
