/*
 * Compares the text of the JSON number, string and date functions and of the Writer with exact
 * expected strings, so one changed byte fails a test. Numbers and strings go through the free
 * append functions into a fresh string. The Writer tests make begin, key, value and end calls in
 * document order on a string the Writer fills, and compare that string after the outermost end
 * call, since text may be held back until then. Random inputs use fixed seeds, so a failure
 * repeats.
 */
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

// A number is written plain when its decimal exponent lies from -5 to 15: 1e-5 gives 0.00001 but
// 9.99e-6 keeps its exponent. Whole numbers in the plain range end in .0. The upper edge is
// 9999999999999998.0, the last double below 1e16. NaN and the infinities have no JSON spelling and
// become null.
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
    // Random bit patterns reach tiny, huge and negative doubles that a uniform range would hardly
    // touch. Those that are not finite are skipped, because they are written as null and can't be
    // read back.
    uint64_t bits = gen();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    std::string s = number(v);
    double back = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), back);
    ASSERT_EQ(r.ec, std::errc()) << s;
    // from_chars stops at the first character it can't use, so the end pointer shows whether the
    // whole text was one number.
    ASSERT_EQ(r.ptr, s.data() + s.size()) << s;
    // Comparing bytes tells -0.0 from 0.0, which == treats as equal.
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << s;
  }
}

// The plain-or-exponent rule applied, the slow way, to the standard
// library's shortest scientific text.
std::string reference_number(double v) {
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  const std::string sci(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr);
  // Callers must pass finite values: the text for infinity has no exponent, and stoi would throw
  // on it.
  const size_t e = sci.find('e');
  std::string sign, digits;
  // Leaves a sign and bare digits: -4.5e+00 gives "-", "45" and, below, exponent 0.
  for (char c : sci.substr(0, e)) {
    if (c == '-') sign = "-";
    else if (c != '.') digits += c;
  }
  const int exp = std::stoi(sci.substr(e + 1));
  const int nd = static_cast<int>(digits.size());
  if (exp >= 0 && exp < 16) {
    // 1.2e+03 has digits 12 and exponent 3, so the whole part needs four digits: 12, two zeros,
    // then .0 for lack of a fraction. With 4.5 the digits outrun the whole part and the 5 becomes
    // the fraction.
    std::string whole = digits.substr(0, std::min(nd, exp + 1));
    whole.append(static_cast<size_t>(std::max(0, exp + 1 - nd)), '0');
    const std::string frac = nd > exp + 1 ? digits.substr(static_cast<size_t>(exp + 1)) : "0";
    return sign + whole + "." + frac;
  }
  // The first digit stands -exp places after the point, so 1.2345e-5 gets four zeros before it:
  // 0.000012345.
  if (exp < 0 && exp >= -5) return sign + "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  std::string out = sign + digits.substr(0, 1);
  if (nd > 1) out += "." + digits.substr(1);
  // Going through an int drops the leading zero that to_chars puts in a short exponent: 1.5e-07
  // becomes 1.5e-7.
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
  // These powers cross both edges of the plain form, below exponent -5 and at 16.
  for (int e = -8; e <= 18; ++e) {
    for (double m : {1.0, 1.5, 9.999, 123.0}) values.push_back(m * std::pow(10.0, e));
  }
  // Every digit count at every place of the decimal point, both signs.
  const std::string d17 = "12345678901234567";
  for (size_t nd = 1; nd <= d17.size(); ++nd) {
    for (int e = -26; e <= 20; ++e) {
      const double v = std::stod(d17.substr(0, nd) + "e" + std::to_string(e));
      values.push_back(v);
      values.push_back(-v);
    }
  }
  // Subnormals, the normal edge and the largest values.
  for (double v : {5e-324, 1e-323, 2.2250738585072009e-308, 2.2250738585072014e-308, 4.9406564584124654e-320,
                   1.7976931348623157e308, 9.999999999999999e22, 1e23}) {
    values.push_back(v);
    values.push_back(-v);
  }
  for (double v : values) ASSERT_EQ(number(v), reference_number(v)) << reference_number(v);
}

TEST(WriterStrings, EscapesOnlyWhatMustBe) {
  // The row that starts with a NUL gives its length, or the text would end there. Control
  // characters without a short escape take four lower-case hex digits; the slash, DEL and UTF-8
  // bytes stay as they are.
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
  // Raw text goes in unescaped and counts as one element, so the Writer still puts the comma
  // before it.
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

TEST(WriterStrings, EscapesAtEveryPlaceOfShortAndLongTexts) {
  // Short texts are checked a word at a time: a byte to escape at any place
  // of any length up to a few words must still be found.
  for (size_t size = 1; size <= 40; ++size) {
    for (size_t at = 0; at < size; ++at) {
      for (char c : {'"', '\\', '\n', '\x01', '\x1f'}) {
        std::string text(size, 'a');
        text[at] = c;
        std::string expected = "\"";
        for (char t : text) {
          if (t == 'a') expected += 'a';
          else if (t == '"') expected += "\\\"";
          else if (t == '\\') expected += "\\\\";
          else if (t == '\n') expected += "\\n";
          else expected += t == '\x01' ? "\\u0001" : "\\u001f";
        }
        expected += '"';
        std::string alone;
        append_string(alone, text);
        ASSERT_EQ(alone, expected) << size << " " << at;
        std::string out;
        Writer w(out);
        w.begin_array();
        w.string(text);
        w.end_array();
        ASSERT_EQ(out, "[" + expected + "]") << size << " " << at;
      }
    }
  }
  // Bytes next to those that need an escape, and non-ASCII, pass as they are.
  for (std::string text : {" !#[]~\x7f", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "\x20\x21\x23\x5b\x5d\x5e"}) {
    // These texts hold the codes right beside the quote (0x22) and the backslash (0x5c), and the
    // space just above the control characters, where a range test off by one would show.
    std::string out;
    append_string(out, text);
    EXPECT_EQ(out, "\"" + text + "\"");
  }
}

TEST(Writer, DocumentsLongerThanWhatTheWriterHoldsBack) {
  // Texts of every size around the writer's own limits, as member names,
  // values and raw values, in a document of many blocks.
  std::string expected = "{";
  std::string out;
  Writer w(out);
  w.begin_object();
  bool first = true;
  for (size_t size : {0, 1, 7, 8, 9, 16, 17, 511, 512, 513, 1000, 2047, 2048, 2049, 4095, 4096, 4097, 10000}) {
    for (char fill : {'x', '\t'}) {
      // A tab doubles when escaped, so 4096 of them fill 8192 bytes between the quotes. At size 0
      // both fills give the same empty name, and both members are still expected.
      const std::string text(size, fill);
      std::string quoted;
      // The expected text uses append_string itself, so this test covers placement and
      // completeness; the escapes are pinned by the WriterStrings tests.
      append_string(quoted, text);
      w.key(text);
      w.begin_array();
      w.string(text);
      w.raw(quoted);
      w.number(0.5);
      w.end_array();
      expected += (first ? "" : ",") + quoted + ":[" + quoted + "," + quoted + ",0.5]";
      first = false;
    }
  }
  w.end_object();
  expected += "}";
  EXPECT_EQ(out, expected);

  std::string list;
  Writer many(list);
  many.begin_array();
  for (int i = 0; i < 5000; ++i) many.integer(i);
  many.end_array();
  std::string numbers = "[";
  for (int i = 0; i < 5000; ++i) numbers += (i ? "," : "") + std::to_string(i);
  EXPECT_EQ(list, numbers + "]");
}

TEST(Writer, TextAddedThroughOutLandsInItsPlace) {
  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("a");
  // An empty raw value makes the Writer place the comma and colon and count the member as given,
  // so text appended next stands as its value and the following key gets its comma.
  w.raw({});
  w.out() += "[1,2]";
  w.key("b");
  w.string(std::string(600, 'y'));
  w.key("c");
  w.raw({});
  {
    // A writer of its own on the same buffer, as the model's writers do.
    Writer inner(w.out());
    // The inner Writer starts with its own nesting, so it puts no comma before its brace. It
    // closes its object before w writes again, which keeps the two from mixing.
    inner.begin_object();
    inner.key("d");
    inner.null();
    inner.end_object();
  }
  w.key("e");
  w.boolean(false);
  // The object is still open, so the text is read through w.out() and lacks just the closing
  // brace.
  EXPECT_EQ(w.out(), R"({"a":[1,2],"b":")" + std::string(600, 'y') + R"(","c":{"d":null},"e":false)");
  w.end_object();
  EXPECT_EQ(out, R"({"a":[1,2],"b":")" + std::string(600, 'y') + R"(","c":{"d":null},"e":false})");
}

TEST(Writer, DatesInARowAcrossDayMonthYearAndCenturyEnds) {
  // One writer keeps the date part of the last day written: each text must
  // be that of its own day, whatever came before it.
  auto at = [](int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s, uint32_t n = 0) {
    // The result is dereferenced unchecked, so each row must be a valid time; second 60 on
    // 2016-12-31 counts as one.
    return *DateTime::from_civil({y, mo, d, h, mi, s, n});
  };
  // The fraction has 0, 3, 6 or 9 digits, the fewest that lose nothing: 1000 ns is .000001 and 10
  // ns is .000000010. Years outside 0 to 9999 carry a sign and at least four digits, so -44
  // becomes -0044.
  const std::pair<DateTime, const char*> cases[] = {
      {at(1970, 1, 1, 0, 0, 0), "1970-01-01T00:00:00Z"},
      {*DateTime::from_unix(-1), "1969-12-31T23:59:59Z"},
      {at(1970, 1, 1, 0, 0, 0, 1), "1970-01-01T00:00:00.000000001Z"},
      {at(1999, 12, 31, 23, 59, 59, 999'000'000), "1999-12-31T23:59:59.999Z"},
      {at(2000, 1, 1, 0, 0, 0), "2000-01-01T00:00:00Z"},
      {at(2000, 2, 28, 12, 0, 0, 100'000'000), "2000-02-28T12:00:00.100Z"},
      {at(2000, 2, 29, 0, 0, 0, 1000), "2000-02-29T00:00:00.000001Z"},
      {at(2000, 3, 1, 0, 0, 0, 123'456'000), "2000-03-01T00:00:00.123456Z"},
      {at(1900, 2, 28, 23, 59, 59, 123'456'789), "1900-02-28T23:59:59.123456789Z"},
      {at(1900, 3, 1, 0, 0, 0, 500'000'000), "1900-03-01T00:00:00.500Z"},
      {at(2100, 2, 28, 23, 59, 59), "2100-02-28T23:59:59Z"},
      {at(2100, 3, 1, 0, 0, 0), "2100-03-01T00:00:00Z"},
      {at(2024, 2, 29, 7, 8, 9, 10), "2024-02-29T07:08:09.000000010Z"},
      {at(2023, 12, 31, 23, 59, 59, 999'999'999), "2023-12-31T23:59:59.999999999Z"},
      {at(2024, 1, 1, 0, 0, 0), "2024-01-01T00:00:00Z"},
      {at(2024, 1, 1, 0, 0, 1), "2024-01-01T00:00:01Z"},
      {at(2016, 12, 31, 23, 59, 60, 500'000'000), "2016-12-31T23:59:60.500Z"},
      {at(2016, 12, 31, 23, 59, 60), "2016-12-31T23:59:60Z"},
      {at(2017, 1, 1, 0, 0, 0), "2017-01-01T00:00:00Z"},
      {at(2026, 4, 30, 23, 59, 59), "2026-04-30T23:59:59Z"},
      {at(2026, 5, 1, 0, 0, 0), "2026-05-01T00:00:00Z"},
      {at(2026, 4, 30, 10, 0, 0), "2026-04-30T10:00:00Z"},
      {at(0, 1, 1, 0, 0, 0), "0000-01-01T00:00:00Z"},
      {at(-1, 12, 31, 23, 59, 59, 1'000'000), "-0001-12-31T23:59:59.001Z"},
      {at(-44, 3, 15, 10, 20, 30, 40), "-0044-03-15T10:20:30.000000040Z"},
      {at(9999, 12, 31, 23, 59, 59, 999'999'999), "9999-12-31T23:59:59.999999999Z"},
      {at(10000, 1, 1, 0, 0, 0), "+10000-01-01T00:00:00Z"},
      {at(-262143, 1, 1, 0, 0, 0), "-262143-01-01T00:00:00Z"},
      {at(262142, 12, 31, 23, 59, 59, 999'000'000), "+262142-12-31T23:59:59.999Z"},
      {at(1600, 2, 29, 1, 2, 3), "1600-02-29T01:02:03Z"},
      {at(1700, 2, 28, 4, 5, 6), "1700-02-28T04:05:06Z"},
  };
  std::string out;
  Writer w(out);
  w.begin_array();
  std::string expected = "[";
  for (const auto& [t, text] : cases) {
    EXPECT_EQ(format_rfc3339(t), text);
    std::string stored = text;
    stored.replace(stored.size() - 1, 1, "+00:00");
    EXPECT_EQ(format_rfc3339(t, UtcSuffix::plus_zero), stored);
    // Writing each time twice puts the second call on the day just written, while the next row
    // often moves to another day, so both a kept and a renewed date part are tried.
    w.date(t);
    w.date(t, UtcSuffix::plus_zero);
    expected += std::string(expected.size() > 1 ? "," : "") + "\"" + text + "\",\"" + stored + "\"";
  }
  w.end_array();
  EXPECT_EQ(out, expected + "]");
}

TEST(Writer, AppendsToWhatTheBufferHolds) {
  // No comma may follow the prefix: the Writer goes by its own nesting, not by what the string
  // already contains.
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
