/*
 * Parses JSON text into a BufferedValue, a tree held in memory, then checks the tree, its short
 * descriptions and the text written back from it. parse_buffered takes a whole text, while
 * read_buffered takes one value from a TextReader that already stands on it. Levels which that
 * reader has opened before count towards the same depth limit.
 */
#include "brelmor/core/json/buffered_value.h"

#include <gtest/gtest.h>

#include <cmath>

#include "brelmor/core/json/text_reader.h"
#include "brelmor/core/json/writer.h"

namespace brelmor::json {
namespace {

TEST(BufferedValue, KeepsMemberOrderRepeatsAndNumberClasses) {
  // Numbers land in three types: 1 as uint64_t, -2 as int64_t, and both 2.0 and -0 as double.
  // std::get throws on any other type, so the lookups below check the class as well as the value.
  auto v = parse_buffered(R"( {"b":1,"a":-2,"b":2.0,"s":"x\ny","n":null,"t":true,"l":[[],{}],"z":-0} )");
  ASSERT_TRUE(v) << v.error().display();
  const auto& members = std::get<BufferedValue::Object>(v->v);
  ASSERT_EQ(members.size(), 8u);
  std::vector<std::string> names;
  for (const auto& m : members) names.push_back(m.first);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "b", "s", "n", "t", "l", "z"}));
  EXPECT_EQ(std::get<uint64_t>(members[0].second.v), 1u);
  EXPECT_EQ(std::get<int64_t>(members[1].second.v), -2);
  EXPECT_EQ(std::get<double>(members[2].second.v), 2.0);
  EXPECT_EQ(std::get<std::string>(members[3].second.v), "x\ny");
  EXPECT_TRUE(members[4].second.is_null());
  EXPECT_EQ(std::get<bool>(members[5].second.v), true);
  EXPECT_EQ(std::get<BufferedValue::Array>(members[6].second.v).size(), 2u);
  // -0.0 == 0.0 holds, so only the sign bit shows that the minus survived.
  EXPECT_TRUE(std::signbit(std::get<double>(members[7].second.v)));
}

TEST(BufferedValue, DescribesWhatItHolds) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},
      {"false", "boolean `false`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-3", "integer `-3`"},
      {"3.25", "floating point `3.25`"},
      {"1e16", "floating point `1e+16`"},
      {R"("q\"b")", R"(string "q\"b")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [text, described] : cases) {
    auto v = parse_buffered(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->describe(), described) << text;
  }
}

TEST(BufferedValue, WritesBackCompactly) {
  // Order and repeated names survive, while 1e2 comes back as 100.0 and an escaped letter as the
  // letter itself.
  const std::pair<const char*, const char*> cases[] = {
      {" {\n \"b\" : 1 ,\t\"a\":[ true , null ,\r\n{} ],\"b\":\"x\\u0041\\n\"} ", R"({"b":1,"a":[true,null,{}],"b":"xA\n"})"},
      {"[ -7 , 18446744073709551615 , 1e2 , 2.50 , -0 ]", "[-7,18446744073709551615,100.0,2.5,-0.0]"},
      {R"("caf\u00e9 \/ \u001f")", "\"café / \\u001f\""},
      {" 0 ", "0"},
  };
  for (const auto& [text, compact] : cases) {
    auto v = parse_buffered(text);
    ASSERT_TRUE(v) << text;
    std::string out;
    {
      // The inner block destroys the Writer before out is compared.
      Writer w(out);
      write_buffered(w, *v);
    }
    EXPECT_EQ(out, compact) << text;
  }
}

TEST(BufferedValue, EveryLevelCountsAgainstTheDepthLimit) {
  const std::string within = R"({"payload":)" + std::string(126, '[') + std::string(126, ']') + "}";
  TextReader r(within);
  ASSERT_TRUE(r.begin_object().ok());
  std::string name;
  ASSERT_TRUE(*r.next_member(name));
  EXPECT_TRUE(read_buffered(r));  // 1 + 126 levels

  // The 128th level fails at its opening bracket: 11 characters up to the colon plus 127 brackets
  // give column 138.
  const std::string beyond = R"({"payload":)" + std::string(127, '[') + std::string(127, ']') + "}";
  TextReader deeper(beyond);
  ASSERT_TRUE(deeper.begin_object().ok());
  ASSERT_TRUE(*deeper.next_member(name));
  auto v = read_buffered(deeper);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().display(), "recursion limit exceeded at line 1 column 138");
}

}  // namespace
}  // namespace brelmor::json
