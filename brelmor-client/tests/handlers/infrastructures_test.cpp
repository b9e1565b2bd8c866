/*
 * Checks that the built-in stations say the same as the shipped JSON file, that they follow the
 * expected order of categories, and that both routes answer with them. The file and the answer are
 * each parsed and written out again by the same code, so that layout and number notation do not
 * count in the comparison, while order and values do.
 */
#include "brelmor/client/handlers/infrastructures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/writer.h"
#include "handlers/api_fixture.h"

namespace brelmor::client::handlers {
namespace {

using json::BufferedValue;

std::string shipped_stations() {
  // Goes two levels up from the test data folder to reach the data folder. A file that cannot be
  // opened gives an empty text here, not an error.
  const auto file = std::filesystem::path(BRELMOR_TEST_DATA_DIR).parent_path().parent_path() / "data" / "coastal-stations.json";
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rewrites a parsed value compactly, so that two documents compare by value.
void rewrite(std::string& out, const BufferedValue& v) {
  json::Writer w(out);
  // Calls itself for each element and member with the one writer it refers to, so nested values
  // land in the same text in the order they were parsed. Two objects with the same members in
  // another order therefore come out different.
  struct Visit {
    json::Writer& w;
    void operator()(const BufferedValue::Null&) { w.null(); }
    void operator()(bool b) { w.boolean(b); }
    // All three number types are written as double, so that 48 and 48.0 give the same text.
    // Integers above 2^53 could lose digits, which coordinates do not reach.
    void operator()(uint64_t u) { w.number(static_cast<double>(u)); }
    void operator()(int64_t i) { w.number(static_cast<double>(i)); }
    void operator()(double d) { w.number(d); }
    void operator()(const std::string& s) { w.string(s); }
    void operator()(const BufferedValue::Array& a) {
      w.begin_array();
      for (const auto& e : a) std::visit(*this, e.v);
      w.end_array();
    }
    void operator()(const BufferedValue::Object& o) {
      w.begin_object();
      for (const auto& m : o) {
        w.key(m.first);
        std::visit(*this, m.second.v);
      }
      w.end_object();
    }
  };
  std::visit(Visit{w}, v.v);
}

TEST(Infrastructures, AnswerIsTheShippedDataInOrder) {
  const std::string answer = stations_json(built_in_stations());
  auto shipped = json::parse_buffered(shipped_stations());
  ASSERT_TRUE(shipped);
  std::string expected;
  rewrite(expected, *shipped);
  std::string got;
  auto parsed = json::parse_buffered(answer);
  ASSERT_TRUE(parsed);
  rewrite(got, *parsed);
  EXPECT_EQ(got, expected);
}

TEST(Infrastructures, FiftySixStationsByCategoryWithoutNull) {
  const auto stations = built_in_stations();
  ASSERT_EQ(stations.size(), 56u);
  for (size_t i = 0; i < stations.size(); ++i) {
    // Indexes 0 to 5 are cross_mrcc, 6 to 47 semaphore and 48 to 55 naval_base: 6, 42 and 8
    // stations, 56 in all. A station added to one group shifts these bounds.
    const auto want = i < 6 ? StationCategory::cross_mrcc : i < 48 ? StationCategory::semaphore : StationCategory::naval_base;
    EXPECT_EQ(stations[i].category, want) << stations[i].id;
    if (stations[i].category == StationCategory::semaphore) {
      EXPECT_FALSE(stations[i].telephone) << stations[i].id;
      EXPECT_EQ(stations[i].vhf_channel, "VHF 16") << stations[i].id;
    }
  }
  const std::string answer = stations_json(stations);
  // A value a station does not have is left out of the answer, not written as null.
  EXPECT_EQ(answer.find("null"), std::string::npos);
  // The two bytes of the accented letter stand in an ordinary literal, as escapes are not read
  // inside a raw one. The whole object is compared, which also pins the order of its members and
  // the notation of its numbers.
  EXPECT_NE(answer.find(R"({"id":"SEM-DUNKERQUE","name":"S)" "\xC3\xA9" R"(maphore de Dunkerque","category":"semaphore","latitude":51.0483,"longitude":2.375,"vhf_channel":"VHF 16","details":"Marine Nationale - Mer du Nord"})"),
            std::string::npos);
  // The raw literal needs the delimiter x because its text contains a parenthesis followed by a
  // quote, which would end a plain one.
  EXPECT_NE(answer.find(R"({"id":"BASE-LANNBIHOUE","name":"BAN Lann-Bihou)" "\xC3\xA9" R"x( (Lorient)","category":"naval_base","latitude":47.76,"longitude":-3.44,"details":)x"),
            std::string::npos);
  for (const char* id : {"\"SEM-CROCISIC\"", "\"SEM-BECDU-RAZ\""}) EXPECT_NE(answer.find(id), std::string::npos);
  for (const auto& s : stations) {
    if (s.id == "BASE-BREST" || s.id == "BASE-CHERBOURG") {
      EXPECT_FALSE(s.telephone) << "no number is guessed";
    }
  }
}

class InfrastructureRoute : public testing::ApiFixture {};

TEST_F(InfrastructureRoute, BothPathsAnswerTheSameAndIgnoreTheQuery) {
  const auto a = call("GET", "/api/infrastructures");
  // The box in the query would leave out stations if it were applied; the body has to be the full
  // list all the same.
  const auto b = call("GET", "/api/v1/infrastructures?bbox=1,2,3,4");
  EXPECT_EQ(a.status, 200u);
  EXPECT_EQ(a.header("content-type"), "application/json");
  EXPECT_EQ(a.body, stations_json(built_in_stations()));
  EXPECT_EQ(b.body, a.body);
}

}  // namespace
}  // namespace brelmor::client::handlers
