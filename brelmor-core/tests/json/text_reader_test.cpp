/*
 * Drives TextReader and parse_buffered over literal texts and checks values, error messages and
 * positions. One table of malformed texts is run twice, once building a value and once skipping
 * it, so both ways must report the same failure. The outcome helpers turn a read into one line of
 * text, so that a reader left as constructed can be compared with one told to take_general_roads.
 * The last tests walk an object and its array in calling order, then check type messages and
 * rendered paths.
 */
#include "brelmor/core/json/text_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <string_view>
#include <type_traits>

#include "brelmor/core/json/buffered_value.h"

namespace brelmor::json {
namespace {

// The reader keeps a view of its text: a temporary string is refused when
// the program is built, a lasting string or a view is taken.
static_assert(!std::is_constructible_v<TextReader, std::string&&>);
static_assert(std::is_constructible_v<TextReader, const std::string&>);
static_assert(std::is_constructible_v<TextReader, std::string_view>);
static_assert(std::is_constructible_v<TextReader, const char*>);

// line counts from 1, and column counts the bytes since the last newline, so it is 0 when the text
// ends right after one. Two newlines alone give 3:0; a quote followed by the byte 0xc3 gives 1:2.
struct SyntaxCase {
  std::string text;
  std::string message;
  uint32_t line;
  uint32_t column;
};

std::string nested(size_t levels, char open, char close) {
  return std::string(levels, open) + std::string(levels, close);
}

// Every failure of the text itself, with the position the reader reports:
// just after the byte at which the failure was found, or the end of the
// text when it ended early.
const SyntaxCase kSyntaxCases[] = {
    {"", "EOF while parsing a value", 1, 0},
    {"   ", "EOF while parsing a value", 1, 3},
    {"\n\n", "EOF while parsing a value", 3, 0},
    {"[1,2", "EOF while parsing a list", 1, 4},
    {"[", "EOF while parsing a list", 1, 1},
    {"{\"a\":1", "EOF while parsing an object", 1, 6},
    {"{", "EOF while parsing an object", 1, 1},
    {"{\"a\"", "EOF while parsing an object", 1, 4},
    {"{\"a\":", "EOF while parsing a value", 1, 5},
    {"{\"a\":1,", "EOF while parsing a value", 1, 7},
    {"[1,", "EOF while parsing a value", 1, 3},
    {"\"abc", "EOF while parsing a string", 1, 4},
    {"\"\\", "EOF while parsing a string", 1, 2},
    {"\"\\u12", "EOF while parsing a string", 1, 5},
    {"\"\\uD800", "EOF while parsing a string", 1, 7},
    {"\"\xc3", "EOF while parsing a string", 1, 2},
    {"x", "expected value", 1, 1},
    {"[1,x]", "expected value", 1, 4},
    {".5", "expected value", 1, 1},
    {"+1", "expected value", 1, 1},
    {"{\"a\":}", "expected value", 1, 6},
    {"nulx", "expected ident", 1, 4},
    {"tru e", "expected ident", 1, 4},
    {"fals", "EOF while parsing a value", 1, 4},
    {"nil", "expected ident", 1, 2},
    {"{\"a\" 1}", "expected `:`", 1, 6},
    {"[1 2]", "expected `,` or `]`", 1, 4},
    {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
    {"{1:2}", "key must be a string", 1, 2},
    {"{\"a\":1,2:3}", "key must be a string", 1, 8},
    {"[1,]", "trailing comma", 1, 4},
    {"{\"a\":1,}", "trailing comma", 1, 8},
    {"[\n1,\n]", "trailing comma", 3, 1},
    {"1 2", "trailing characters", 1, 3},
    {"{} x", "trailing characters", 1, 4},
    {"01", "invalid number", 1, 2},
    {"-01", "invalid number", 1, 3},
    {"-", "invalid number", 1, 1},
    {"-a", "invalid number", 1, 2},
    {"1.", "invalid number", 1, 2},
    {"1.e5", "invalid number", 1, 3},
    {"1e", "invalid number", 1, 2},
    {"1e+", "invalid number", 1, 3},
    {"1E-x", "invalid number", 1, 4},
    {"1e400", "number out of range", 1, 5},
    {"-1e400", "number out of range", 1, 6},
    {"123456789e301", "number out of range", 1, 13},
    {"\"\\x\"", "invalid escape", 1, 3},
    {"\"\\u12G4\"", "invalid escape", 1, 6},
    {"\"\\uDC00\"", "lone leading surrogate in hex escape", 1, 7},
    {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
    {"\"\\uD800x\"", "unexpected end of hex escape", 1, 8},
    {"\"\\uD800\\x\"", "unexpected end of hex escape", 1, 9},
    {"\"\xff\"", "invalid unicode code point", 1, 2},
    {"\"\xc3\x28\"", "invalid unicode code point", 1, 3},
    {"\"\xed\xa0\x80\"", "invalid unicode code point", 1, 3},
    {"\"\xc0\xaf\"", "invalid unicode code point", 1, 2},
    {"\"\xf4\x90\x80\x80\"", "invalid unicode code point", 1, 3},
    {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
    {std::string("\"a\0b\"", 5), "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
    {"{\n  \"a\": x\n}", "expected value", 2, 8},
    {"[1,\r\n 2,\r\n @]", "expected value", 3, 2},
    {std::string(128, '['), "recursion limit exceeded", 1, 128},
};

// Both this and expected write message @line:column, as in trailing comma @1:4, so one comparison
// covers the three parts and a failure prints them together.
std::string describe(const JsonReadError& e) {
  return e.message + " @" + std::to_string(e.line) + ":" + std::to_string(e.column);
}

std::string expected(const SyntaxCase& c) {
  return c.message + " @" + std::to_string(c.line) + ":" + std::to_string(c.column);
}

TEST(TextReaderSyntax, BuildingAValueReportsMessageAndPosition) {
  for (const auto& c : kSyntaxCases) {
    auto v = parse_buffered(c.text);
    if (v) {
      ADD_FAILURE() << "read: " << c.text;
      continue;
    }
    EXPECT_EQ(describe(v.error()), expected(c)) << c.text;
    EXPECT_EQ(v.error().category, ErrorCategory::syntax) << c.text;
  }
}

TEST(TextReaderSyntax, SkippingAValueReportsTheSameFailures) {
  for (const auto& c : kSyntaxCases) {
    // Skipping has no depth limit, and a skipped number is only checked
    // for its form: its value is never needed.
    if (c.message == "recursion limit exceeded" || c.message == "number out of range") continue;
    TextReader r(c.text);
    // skip_value stops after one value: for 1 2 it succeeds, and the trailing characters come to
    // light in expect_end. That is asked only when the skip went well, so the first failure is
    // kept.
    Status e = r.skip_value();
    if (e.ok()) e = r.expect_end();
    if (e.ok()) {
      ADD_FAILURE() << "skipped: " << c.text;
      continue;
    }
    EXPECT_EQ(describe(e.error()), expected(c)) << c.text;
  }
}

// Reading 1e400 fails as out of range, but skipping it passes; expect_end then shows that the skip
// went over the whole array, closing bracket included.
TEST(TextReaderSyntax, SkippedNumbersAreCheckedForFormOnly) {
  TextReader r("[1e400,-1e999,0.5]");
  EXPECT_TRUE(r.skip_value().ok());
  EXPECT_TRUE(r.expect_end().ok());
}

TEST(TextReaderSyntax, DisplayAddsThePosition) {
  auto v = parse_buffered("");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().display(), "EOF while parsing a value at line 1 column 0");
  JsonReadError no_position{"missing field `id`"};
  EXPECT_EQ(no_position.display(), "missing field `id`");
}

TEST(TextReaderDepth, OneHundredTwentySevenLevelsRead) {
  EXPECT_TRUE(parse_buffered(nested(127, '[', ']')));
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "1" + std::string(127, '}');
  EXPECT_TRUE(parse_buffered(objects));
  // Objects and arrays share one count: 127 arrays inside one object make 128 levels, one too
  // many, though the same arrays alone are read.
  auto deeper = parse_buffered("{\"a\":" + nested(127, '[', ']') + "}");
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().message, "recursion limit exceeded");
}

TEST(TextReaderDepth, SkippingIsNotLimitedAndUsesNoStack) {
  // Two mebibytes of nesting: a recursive skip would exhaust the stack.
  const size_t levels = 2 * 1024 * 1024;
  std::string deep = nested(levels, '[', ']');
  TextReader r(deep);
  EXPECT_TRUE(r.skip_value().ok());
  EXPECT_TRUE(r.expect_end().ok());

  std::string open(levels, '[');
  TextReader unterminated(open);
  // With no closing bracket the skip has to run to the end of the text before it can fail. The
  // brackets stand on one line, one byte apiece, so the column equals their number.
  Status e = unterminated.skip_value();
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message, "EOF while parsing a list");
  EXPECT_EQ(e.error().column, levels);

  std::string mixed;
  // Objects and arrays alternate for 200000 levels, so at each close the reader has to know which
  // kind of container it returns to.
  for (int i = 0; i < 100000; ++i) mixed += "{\"k\":[";
  mixed += "null";
  for (int i = 0; i < 100000; ++i) mixed += "]}";
  TextReader m(mixed);
  EXPECT_TRUE(m.skip_value().ok());
  EXPECT_TRUE(m.expect_end().ok());
}

TEST(TextReaderNumbers, ClassesFollowSignFractionExponentAndRange) {
  struct Case {
    const char* text;
    Number::Class cls;
    std::string describe;
  };
  // Integers are unsigned up to 2^64 - 1 and negative down to -2^63; one step beyond either bound
  // they become floats and lose digits. -0 is a float because an integer cannot keep the sign of
  // zero. A fraction or exponent makes a float even of a whole value: 1E2 is 100.0. Too small a
  // value reads as zero and keeps its sign, while too large a one is an error in the syntax table.
  const Case cases[] = {
      {"0", Number::Class::unsigned_integer, "integer `0`"},
      {"18446744073709551615", Number::Class::unsigned_integer, "integer `18446744073709551615`"},
      {"18446744073709551616", Number::Class::floating, "floating point `1.8446744073709552e+19`"},
      {"-1", Number::Class::negative_integer, "integer `-1`"},
      {"-9223372036854775808", Number::Class::negative_integer, "integer `-9223372036854775808`"},
      {"-9223372036854775809", Number::Class::floating, "floating point `-9.223372036854776e+18`"},
      {"-0", Number::Class::floating, "floating point `-0.0`"},
      {"12.0", Number::Class::floating, "floating point `12.0`"},
      {"2.27e8", Number::Class::floating, "floating point `227000000.0`"},
      {"1E2", Number::Class::floating, "floating point `100.0`"},
      {"1e-400", Number::Class::floating, "floating point `0.0`"},
      {"-1e-400", Number::Class::floating, "floating point `-0.0`"},
      {"0.000000000000000000000000000001e-300", Number::Class::floating, "floating point `1e-330`"},
      {"5e-324", Number::Class::floating, "floating point `5e-324`"},
      {"1.7976931348623157e308", Number::Class::floating, "floating point `1.7976931348623157e+308`"},
  };
  for (const auto& c : cases) {
    TextReader r(c.text);
    auto n = r.read_number();
    if (std::string(c.describe) == "floating point `1e-330`") {
      // Below the smallest subnormal: reads as zero.
      ASSERT_TRUE(n) << c.text;
      EXPECT_EQ(n->as_double(), 0.0);
      continue;
    }
    ASSERT_TRUE(n) << c.text << ": " << n.error().display();
    EXPECT_EQ(n->cls, c.cls) << c.text;
    EXPECT_EQ(n->describe(), c.describe) << c.text;
    EXPECT_TRUE(r.expect_end().ok());
  }
}

// What reading one number gives, for comparing the short road with the
// general one: its class and exact value (a float by its bits) and where the
// reader stopped, or the error and its position; then what skipping it gives.
std::string number_outcome(std::string_view text, bool general) {
  std::string out;
  {
    TextReader r(text);
    // The switch has to come before the read, and again on the second reader below, which starts
    // afresh at the front of the text.
    if (general) r.take_general_roads();
    auto n = r.read_number();
    if (!n) {
      out = describe(n.error());
    } else {
      switch (n->cls) {
        case Number::Class::unsigned_integer: out = "u " + std::to_string(n->u); break;
        case Number::Class::negative_integer: out = "i " + std::to_string(n->i); break;
        // Comparing bits tells -0.0 from 0.0, which == would not, and shows a difference of one
        // unit in the last place.
        case Number::Class::floating: out = "f " + std::to_string(std::bit_cast<uint64_t>(n->f)); break;
      }
      out += " @" + std::to_string(r.offset());
    }
  }
  TextReader r(text);
  if (general) r.take_general_roads();
  Status skipped = r.skip_value();
  // For 1e400 the first half of the outcome is an error and this half an offset, since a skip does
  // not weigh the value.
  out += !skipped.ok() ? " / " + describe(skipped.error()) : " / @" + std::to_string(r.offset());
  return out;
}

// A random number text: sign, integer part, fraction and exponent each
// varied over the lengths and ranges where the short road gives way.
std::string random_number(uint64_t& seed) {
  auto next = [&](uint64_t bound) {
    // A linear congruential step. The low bits of such a sequence repeat in short cycles, so the
    // result is taken from the top 31. seed belongs to the caller, which carries the sequence on
    // from one text to the next.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % bound;
  };
  auto digits = [&](size_t count, bool leading_nonzero) {
    std::string d;
    // With leading_nonzero the first digit is 1 to 9, since a text such as 01 is an invalid
    // number.
    for (size_t i = 0; i < count; ++i) d += static_cast<char>('0' + (i == 0 && leading_nonzero ? 1 + next(9) : next(10)));
    return d;
  };
  std::string s;
  if (next(2)) s += '-';
  // Gives 1 to 21 digits, with a single digit favoured. 2^64 has 20 digits, so the lengths fall on
  // both sides of the integer range.
  const uint64_t int_digits = next(4) == 0 ? 1 : 1 + next(21);
  s += int_digits == 1 && next(3) == 0 ? "0" : digits(int_digits, true);
  // About two texts in three get a fraction, and a quarter of those may open with a run of up to
  // 19 zeros. At least one digit follows, as 1. is malformed.
  if (next(3)) s += "." + (next(4) == 0 ? std::string(next(20), '0') : "") + digits(1 + next(20), false);
  if (next(3) == 0) {
    s += next(2) ? 'e' : 'E';
    const uint64_t sign = next(3);
    if (sign == 1) s += '-';
    if (sign == 2) s += '+';
    // The exponent stays below 30 in about three cases of four and otherwise runs up to 399,
    // enough to overflow a double or sink it to zero.
    s += std::to_string(next(4) == 0 ? next(400) : next(30));
  }
  return s;
}

// The two roads are held against one another, not against fixed answers; the test of the classes
// above supplies those for some of the same texts. 9007199254740993 is 2^53 + 1, the first whole
// number a double cannot hold, so a road that rounds too early can differ there.
TEST(TextReaderNumbers, TheShortRoadGivesWhatTheGeneralRoadGives) {
  const char* cases[] = {
      // zeros, signs and the integer classes at their bounds
      "0", "-0", "0.0", "-0.0", "0e0", "-0E+5", "0e99999", "0.0000000000000000000000000", "1", "-1",
      "9007199254740992", "9007199254740993", "-9007199254740993", "9999999999999999999", "-9999999999999999999",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "123456789012345678901234567890",
      // plain decimals, and 17 significant digits (beyond 53 bits)
      "1.5", "43.0123", "-4.98765", "0.1", "0.3", "4.35", "0.30000000000000004", "43.489900000000006",
      "-5.000130000000001", "9007199254740993.0", "1.2345678901234567890123e5",
      // exact powers of ten and just beyond
      "1e22", "1e23", "1e-22", "1e-23", "9007199254740992e22", "9007199254740992e-22", "9007199254740993e-22",
      "123456789012345678e-5", "1e00022", "1e000001",
      // limits: subnormals, the smallest normal, the largest finite, overflow
      "5e-324", "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
      "2.2250738585072011e-308", "2.2250738585072014e-308", "1.7976931348623157e308", "1.7976931348623158e308",
      "1.7976931348623159e308", "1e308", "1e309", "1e400", "-1e400", "1e-400", "-1e-400", "1e99999", "1e100000",
      // malformed, and numbers followed by other text
      "01", "-01", "-", "-a", "1.", "1.e5", "1e", "1e+", "1E-x", "--1", "1.5]", "2.5e3,", "-0.25 ", "7}",
  };
  for (const char* c : cases) EXPECT_EQ(number_outcome(c, false), number_outcome(c, true)) << c;
  uint64_t seed = 20261004;
  for (int i = 0; i < 100000; ++i) {
    const std::string text = random_number(seed);
    ASSERT_EQ(number_outcome(text, false), number_outcome(text, true)) << text;
  }
}

TEST(TextReaderStrings, EscapesDecodeAndPlainStringsViewTheText) {
  struct Case {
    std::string text;
    std::string value;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\x7f\"", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\x7f"},
  };
  for (const auto& c : cases) {
    TextReader r(c.text);
    // A value with escapes differs from its raw bytes, so it needs storage outside the text;
    // scratch is declared where it outlives the use of s.
    std::string scratch;
    auto s = r.read_string(scratch);
    ASSERT_TRUE(s) << c.text << ": " << s.error().display();
    EXPECT_EQ(*s, c.value) << c.text;
  }
  std::string text = R"(  "view")";
  TextReader r(text);
  std::string scratch;
  auto s = r.read_string(scratch);
  ASSERT_TRUE(s);
  // Two blanks and the opening quote come first, so the value begins at byte 3; equal addresses
  // prove that it was not copied.
  EXPECT_EQ(s->data(), text.data() + 3);
}

// What reading one string gives: its value, or the error and its position.
std::string string_outcome(std::string_view text, bool general) {
  TextReader r(text);
  if (general) r.take_general_roads();
  std::string scratch;
  auto s = r.read_string(scratch);
  return s ? std::string(*s) + " @" + std::to_string(r.offset()) : describe(s.error());
}

TEST(TextReaderStrings, WhatEndsAPlainRunIsFoundAtEveryOffset) {
  // Plain bytes are passed over several at a time; each byte that ends such
  // a run must be found wherever it stands, and the text may end anywhere.
  const std::string stops[] = {"\"", "\\n", "\\u00e9", "\t", std::string(1, '\0'), "\x7f", "\xc3\xa9",
                               "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xff", "\xc3(", "\xed\xa0\x80"};
  // The stops differ in effect: a quote ends the string early and leaves the rest unread, escapes
  // and whole UTF-8 sequences let it go on, raw control bytes and broken sequences fail, and 0x7f
  // is an ordinary character.
  for (const std::string& stop : stops) {
    for (size_t at = 0; at < 20; ++at) {
      const std::string text = "\"" + std::string(at, 'a') + stop + "bcdefghijklmnop\"";
      EXPECT_EQ(string_outcome(text, false), string_outcome(text, true)) << text;
      // The cuts keep the opening quote and may split an escape or a UTF-8 sequence. part is a
      // view with no terminator of its own, so the reader must go by its length.
      for (size_t cut = 1; cut < text.size(); ++cut) {
        const std::string_view part(text.data(), cut);
        EXPECT_EQ(string_outcome(part, false), string_outcome(part, true)) << part;
      }
    }
  }
}

TEST(TextReaderStructure, MembersAndElementsInOrder) {
  TextReader r(R"( { "a" : [ 1 , 2 ] , "b" : { } } )");
  // begin_object enters the object, then next_member yields names until it gives false. The value
  // after a name is read or skipped before next_member is called again.
  ASSERT_TRUE(r.begin_object().ok());
  std::string name;
  auto more = r.next_member(name);
  ASSERT_TRUE(more && *more);
  EXPECT_EQ(name, "a");
  ASSERT_TRUE(r.begin_array().ok());
  std::vector<uint64_t> seen;
  for (;;) {
    auto el = r.next_element();
    ASSERT_TRUE(el);
    // False means that the array has been closed, and the object is taken up again from there; a
    // failed call was caught by the ASSERT before.
    if (!*el) break;
    auto n = r.read_number();
    ASSERT_TRUE(n);
    seen.push_back(n->u);
  }
  EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2}));
  more = r.next_member(name);
  ASSERT_TRUE(more && *more);
  EXPECT_EQ(name, "b");
  EXPECT_TRUE(r.skip_value().ok());
  more = r.next_member(name);
  ASSERT_TRUE(more);
  EXPECT_FALSE(*more);
  EXPECT_TRUE(r.expect_end().ok());
}

TEST(TextReaderStructure, InvalidTypeNamesWhatWasFound) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"null", "invalid type: null, expected X"},
      {"true", "invalid type: boolean `true`, expected X"},
      {"false", "invalid type: boolean `false`, expected X"},
      {"-7", "invalid type: integer `-7`, expected X"},
      {"7.5", "invalid type: floating point `7.5`, expected X"},
      {R"("a\"b\\")", R"(invalid type: string "a\"b\\", expected X)"},
      {"[1]", "invalid type: sequence, expected X"},
      {"{}", "invalid type: map, expected X"},
      {"@", "expected value"},
      {"", "EOF while parsing a value"},
      {"nope", "expected ident"},
  };
  for (const auto& c : cases) {
    // The reader stands before the value, and the message is made from what it finds there, a
    // string being quoted with its escapes written back. When no valid value begins at that point,
    // the syntax failure takes the place of the type message: nope gives expected ident.
    TextReader r(c.text);
    EXPECT_EQ(r.invalid_type_here("X").message, c.message) << c.text;
  }
}

TEST(TextReaderPath, RendersNamesAndIndexes) {
  // Names are joined by dots, and indexes follow in brackets with no dot before them. A path that
  // begins with an index has no leading dot either, and an empty path gives an empty text.
  EXPECT_EQ(render_path({}), "");
  EXPECT_EQ(render_path({std::string("position"), std::string("latitude")}), "position.latitude");
  EXPECT_EQ(render_path({std::string("trail"), size_t{2}, std::string("timestamp")}), "trail[2].timestamp");
  EXPECT_EQ(render_path({size_t{7}, std::string("latitude")}), "[7].latitude");
  EXPECT_EQ(render_path({std::string("a"), size_t{0}, size_t{1}}), "a[0][1]");
}

}  // namespace
}  // namespace brelmor::json
