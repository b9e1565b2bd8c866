#include "brelmor/core/json/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace brelmor::json {
namespace {

std::string number(double v) {
  std::string s;
  append_number(s, v);
  return s;
}

TEST(WriterNumbers, ShortestRoundTripWithThePlainAndExponentRule) {
  const std::pair<double, const char*> cases[] = {
      {12.0, "12.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-4.5, "-4.5"},
      {0.1, "0.1"},
      {48.8566, "48.8566"},
      {-123.456789, "-123.456789"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {-1e16, "-1e+16"},
      {1.5e16, "1.5e+16"},
      {1.5e-7, "1.5e-7"},
      {1e-5, "0.00001"},
      {1.2345e-5, "0.000012345"},
      {9.99e-6, "9.99e-6"},
      {-9.99e-6, "-9.99e-6"},
      {1e-7, "1e-7"},
      {1e100, "1e+100"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {0.30000000000000004, "0.30000000000000004"},
      {227006760.0, "227006760.0"},
      {1.8446744073709552e19, "1.8446744073709552e+19"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(number(v), text) << text;
}

TEST(WriterNumbers, EveryWrittenNumberReadsBackToTheSameValue) {
  std::mt19937_64 gen(42);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = gen();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    std::string s = number(v);
    double back = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), back);
    ASSERT_EQ(r.ec, std::errc()) << s;
    ASSERT_EQ(r.ptr, s.data() + s.size()) << s;
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << s;
  }
}

// The plain-or-exponent rule applied, the slow way, to the standard
// library's shortest scientific text.
std::string reference_number(double v) {
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  const std::string sci(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr);
  const size_t e = sci.find('e');
  std::string sign, digits;
  for (char c : sci.substr(0, e)) {
    if (c == '-') sign = "-";
    else if (c != '.') digits += c;
  }
  const int exp = std::stoi(sci.substr(e + 1));
  const int nd = static_cast<int>(digits.size());
  if (exp >= 0 && exp < 16) {
    std::string whole = digits.substr(0, std::min(nd, exp + 1));
    whole.append(static_cast<size_t>(std::max(0, exp + 1 - nd)), '0');
    const std::string frac = nd > exp + 1 ? digits.substr(static_cast<size_t>(exp + 1)) : "0";
    return sign + whole + "." + frac;
  }
  if (exp < 0 && exp >= -5) return sign + "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  std::string out = sign + digits.substr(0, 1);
  if (nd > 1) out += "." + digits.substr(1);
  return out + "e" + (exp < 0 ? "-" : "+") + std::to_string(std::abs(exp));
}

TEST(WriterNumbers, SameTextAsTheRuleAppliedToTheStandardConversion) {
  std::mt19937_64 gen(7);
  std::vector<double> values;
  for (int i = 0; i < 50000; ++i) {
    uint64_t bits = gen();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
    // Coordinates, speeds and whole numbers of every length, as the program writes them.
    values.push_back((static_cast<double>(gen() % 360'000'000) - 180'000'000) / 1e6);
    values.push_back(static_cast<double>(gen() % 100'000) / 100);
    values.push_back(static_cast<double>(gen() >> (gen() % 64)));
  }
  for (int e = -8; e <= 18; ++e) {
    for (double m : {1.0, 1.5, 9.999, 123.0}) values.push_back(m * std::pow(10.0, e));
  }
  for (double v : values) ASSERT_EQ(number(v), reference_number(v)) << reference_number(v);
}

TEST(WriterStrings, EscapesOnlyWhatMustBe) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b", R"("\u000b")"},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
  };
  for (const auto& [in, out] : cases) {
    std::string s;
    append_string(s, in);
    EXPECT_EQ(s, out);
  }
}

TEST(Writer, CompactFormPlacesCommasAndColons) {
  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("id");
  w.string("T-1");
  w.key("n");
  w.integer(uint64_t{18446744073709551615u});
  w.key("neg");
  w.integer(int64_t{-5});
  w.key("x");
  w.number(12.0);
  w.key("list");
  w.begin_array();
  w.boolean(true);
  w.null();
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.raw(R"({"a":1})");
  w.end_array();
  w.key("at");
  w.date(*DateTime::from_unix(1791115200, 500'000'000));
  w.key("stored");
  w.date(*DateTime::from_unix(1791115200), UtcSuffix::plus_zero);
  w.end_object();
  EXPECT_EQ(out,
            R"({"id":"T-1","n":18446744073709551615,"neg":-5,"x":12.0,"list":[true,null,{},[],{"a":1}],)"
            R"("at":"2026-10-04T12:00:00.500Z","stored":"2026-10-04T12:00:00+00:00"})");
}

TEST(Writer, IndentedFormHasOneMemberALine) {
  std::string out;
  Writer w(out, 2);
  w.begin_object();
  w.key("a");
  w.integer(uint64_t{1});
  w.key("b");
  w.begin_array();
  w.string("x");
  w.string("y");
  w.end_array();
  w.key("c");
  w.begin_array();
  w.end_array();
  w.key("d");
  w.begin_object();
  w.key("e");
  w.null();
  w.end_object();
  w.end_object();
  EXPECT_EQ(out, "{\n  \"a\": 1,\n  \"b\": [\n    \"x\",\n    \"y\"\n  ],\n  \"c\": [],\n  \"d\": {\n    \"e\": null\n  }\n}");
}

TEST(Writer, AppendsToWhatTheBufferHolds) {
  std::string out = "prefix:";
  Writer w(out);
  w.begin_array();
  w.number(1.5);
  w.number(std::nan(""));
  w.end_array();
  EXPECT_EQ(out, "prefix:[1.5,null]");
}

}  // namespace
}  // namespace brelmor::json
