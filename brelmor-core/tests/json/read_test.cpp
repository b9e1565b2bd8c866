// The record reading rules, run through both readers: the text reader (a
// whole text) and the buffered reader (the same text first held as a
// BufferedValue, as a payload that came before its type).
#include "brelmor/core/json/read.h"

#include <gtest/gtest.h>

#include "json/sample_record.h"

namespace brelmor::json {
namespace {

using sample::Kind;
using sample::Point;
using sample::Sample;

// 47 characters long, which matters to the columns expected further down. Changing this text moves
// every error position that follows it.
const std::string kPoint = R"({"lat":1,"lon":2.5,"at":"2026-10-04T12:00:00Z"})";

// A valid Sample with `extra` members spliced in after "id".
std::string sample_with(const std::string& extra, const std::string& kind = "\"ais\"") {
  // extra is raw text and has to start with its own comma, as it follows a finished member. kind
  // is raw JSON too, quotes included, so that a test can put a number, an object or a broken value
  // there. With no extra and the default kind the text has 82 characters.
  return R"({"id":"a")" + extra + R"(,"kind":)" + kind + R"(,"position":)" + kPoint + "}";
}

// A valid Sample whose "position" member holds `position`.
std::string sample_pos(const std::string& position) {
  // The value is inserted as it stands, so a string needs its own quotes and an array form its
  // brackets.
  return R"({"id":"a","kind":"ais","position":)" + position + "}";
}

// Only the message is returned, without position, so that the result can be compared with that of
// the buffered form. An empty string stands for success.
std::string read_text(const std::string& text) {
  auto r = read_json<Sample>(text);
  return r ? "" : r.error().message;
}

// Runs the two steps of a payload that came before its type: the whole text is parsed into a tree,
// and then the record is read from the tree. A fault in the text ends the first step, so it wins
// over any record error, even one that stands earlier in the text.
std::string read_buffered_form(const std::string& text) {
  auto v = parse_buffered(text);
  if (!v) return v.error().message;
  // The tree is moved into the reader and must not be used afterwards.
  auto r = read_json<Sample>(std::move(*v));
  if (!r) {
    EXPECT_EQ(r.error().line, 0u) << text;  // no position of its own
    return r.error().message;
  }
  return "";
}

// One text with the outcome expected from each reader. There are two error fields because the
// readers agree on most rules but not on all, and a difference has to be written down here to
// pass.
struct ReadCase {
  std::string what;
  std::string text;
  std::string text_error;      // "" : reads
  std::string buffered_error;  // "" : reads
};

// An array nested levels deep with nothing in it: 3 gives "[[[]]]".
std::string deep_arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The order is that of the variant table, as the message lists the names in that order and not
// sorted.
const std::string kKinds = "one of `manual`, `ais`, `radar`, `fusion`, `ownship`";

// The table holds the differences between the readers as well as the shared rules. A surplus
// element is "trailing characters" to the text reader, which stops at it, while the tree reader
// knows the full length and reports "invalid length 5". A variant written as an object with an
// empty map as its value is refused in text but accepted from a tree.
const std::vector<ReadCase>& read_cases() {
  // Order of checks decides many of these results. For a second "id" with the value @, the text
  // reader stops at the repeated name, while the buffered form fails in parsing at @ before any
  // record rule applies. Missing members are reported in declaration order, so an empty object
  // names "id". For integers, the class is checked before the range: 4294967296 is an invalid
  // value for u32, but 227006760.0 is an invalid type although it is whole, and so is -0, which is
  // held as a double.
  static const std::vector<ReadCase> cases = {
      {"valid object", sample_with(""), "", ""},
      {"missing required", R"({"kind":"ais","position":)" + kPoint + "}", "missing field `id`", "missing field `id`"},
      {"empty object names the first required", "{}", "missing field `id`", "missing field `id`"},
      {"first missing in declaration order", R"({"position":)" + kPoint + R"(,"id":"a"})", "missing field `kind`",
       "missing field `kind`"},
      {"repeated, first null", sample_with(R"(,"label":null,"label":"x")"), "duplicate field `label`",
       "duplicate field `label`"},
      {"repeated, equal values", sample_with(R"(,"id":"a")"), "duplicate field `id`", "duplicate field `id`"},
      {"repeated before the second value is read", sample_with(R"(,"id":@)"), "duplicate field `id`",
       "expected value"},
      {"unknown member twice", sample_with(R"(,"zz":1,"zz":[{"a":[]}],"ID":2)"), "", ""},
      {"unknown member deep", sample_with(R"(,"zz":)" + deep_arrays(200)), "", "recursion limit exceeded"},
      {"text null", R"({"id":null})", "invalid type: null, expected a string", "invalid type: null, expected a string"},
      {"text number", R"({"id":5})", "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string"},
      {"u32 nine digits", sample_with(R"(,"mmsi":227006760)"), "", ""},
      {"u32 max", sample_with(R"(,"mmsi":4294967295)"), "", ""},
      {"u32 above", sample_with(R"(,"mmsi":4294967296)"), "invalid value: integer `4294967296`, expected u32",
       "invalid value: integer `4294967296`, expected u32"},
      {"u32 negative", sample_with(R"(,"mmsi":-1)"), "invalid value: integer `-1`, expected u32",
       "invalid value: integer `-1`, expected u32"},
      {"u32 whole float", sample_with(R"(,"mmsi":227006760.0)"),
       "invalid type: floating point `227006760.0`, expected u32",
       "invalid type: floating point `227006760.0`, expected u32"},
      {"u32 exponent", sample_with(R"(,"mmsi":2.27e8)"), "invalid type: floating point `227000000.0`, expected u32",
       "invalid type: floating point `227000000.0`, expected u32"},
      {"u32 minus zero", sample_with(R"(,"mmsi":-0)"), "invalid type: floating point `-0.0`, expected u32",
       "invalid type: floating point `-0.0`, expected u32"},
      {"u32 string", sample_with(R"(,"mmsi":"227006760")"), R"(invalid type: string "227006760", expected u32)",
       R"(invalid type: string "227006760", expected u32)"},
      {"optional null", sample_with(R"(,"mmsi":null)"), "", ""},
      {"optional misspelt null", sample_with(R"(,"mmsi":nul)"), "expected ident", "expected ident"},
      {"u8 above", sample_with(R"(,"level":256)"), "invalid value: integer `256`, expected u8",
       "invalid value: integer `256`, expected u8"},
      {"defaulted null", sample_with(R"(,"level":null)"), "invalid type: null, expected u8",
       "invalid type: null, expected u8"},
      {"f64 from string", sample_pos(R"({"lat":"48.0","lon":2,"at":"2026-10-04T12:00:00Z"})"),
       R"(invalid type: string "48.0", expected f64)", R"(invalid type: string "48.0", expected f64)"},
      {"list null", sample_with(R"(,"trail":null)"), "invalid type: null, expected a sequence",
       "invalid type: null, expected a sequence"},
      {"list map", sample_with(R"(,"trail":{})"), "invalid type: map, expected a sequence",
       "invalid type: map, expected a sequence"},
      {"list element fails the list", sample_with(R"(,"trail":[)" + kPoint + R"(,{"lat":1}])"),
       "missing field `lon`", "missing field `lon`"},
      {"enum misspelt", sample_with("", R"("Manual")"), "unknown variant `Manual`, expected " + kKinds,
       "unknown variant `Manual`, expected " + kKinds},
      {"enum object null", sample_with("", R"({"radar":null})"), "", ""},
      {"enum object empty map", sample_with("", R"({"radar":{}})"), "invalid type: map, expected unit", ""},
      {"enum object other value", sample_with("", R"({"radar":1})"), "invalid type: integer `1`, expected unit",
       "invalid type: integer `1`, expected unit"},
      {"enum object list value", sample_with("", R"({"radar":[]})"), "invalid type: sequence, expected unit",
       "invalid type: sequence, expected unit"},
      {"enum object unknown name", sample_with("", R"({"nope":null})"), "unknown variant `nope`, expected " + kKinds,
       "unknown variant `nope`, expected " + kKinds},
      {"enum object name checked before value", sample_with("", R"({"nope":1})"),
       "unknown variant `nope`, expected " + kKinds, "unknown variant `nope`, expected " + kKinds},
      {"enum empty object", sample_with("", "{}"), "expected value",
       "invalid value: map, expected map with a single key"},
      {"enum two members", sample_with("", R"({"ais":null,"radar":null})"), "expected value",
       "invalid value: map, expected map with a single key"},
      {"enum object key not a string", sample_with("", R"({1:null})"), "key must be a string",
       "key must be a string"},
      {"enum integer", sample_with("", "2"), "expected value", "invalid type: integer `2`, expected string or map"},
      {"enum null", sample_with("", "null"), "expected value", "invalid type: null, expected string or map"},
      {"enum boolean", sample_with("", "true"), "expected value",
       "invalid type: boolean `true`, expected string or map"},
      {"enum float", sample_with("", "1.5"), "expected value",
       "invalid type: floating point `1.5`, expected string or map"},
      {"enum array", sample_with("", R"(["ais"])"), "expected value",
       "invalid type: sequence, expected string or map"},
      {"date without offset", sample_pos(R"({"lat":1,"lon":2,"at":"2026-10-04T12:00:00"})"),
       "premature end of input", "premature end of input"},
      {"date trailing word", sample_pos(R"({"lat":1,"lon":2,"at":"2026-10-04T12:00:00Z x"})"),
       "trailing input", "trailing input"},
      {"date out of range", sample_pos(R"({"lat":1,"lon":2,"at":"2026-02-30T12:00:00Z"})"),
       "input is out of range", "input is out of range"},
      {"date invalid characters", sample_pos(R"({"lat":1,"lon":2,"at":"04/10/2026"})"),
       "input contains invalid characters", "input contains invalid characters"},
      {"date as number", sample_pos(R"({"lat":1,"lon":2,"at":12})"),
       "invalid type: integer `12`, expected an RFC 3339 formatted date and time string",
       "invalid type: integer `12`, expected an RFC 3339 formatted date and time string"},
      {"nested array form", sample_pos(R"([1,2,"2026-10-04T12:00:00Z"])"), "", ""},
      {"nested array form with optional", sample_pos(R"([1,2,"2026-10-04T12:00:00Z",null])"),
       "", ""},
      {"nested array form short", sample_pos(R"([1,2])"),
       "invalid length 2, expected struct Point with 4 elements",
       "invalid length 2, expected struct Point with 4 elements"},
      {"nested array form surplus",
       sample_pos(R"([1,2,"2026-10-04T12:00:00Z",null,5])"), "trailing characters",
       "invalid length 5, expected 4 elements in sequence"},
      {"nested array form surplus comma",
       sample_pos(R"([1,2,"2026-10-04T12:00:00Z",null,])"), "trailing comma",
       "trailing comma"},
      {"nested record as string", sample_pos(R"("x")"),
       R"(invalid type: string "x", expected struct Point)", R"(invalid type: string "x", expected struct Point)"},
      {"nested record null", sample_pos(R"(null)"), "invalid type: null, expected struct Point",
       "invalid type: null, expected struct Point"},
      {"pair short", sample_with(R"(,"pair":[1])"), "invalid length 1, expected an array of length 2",
       "invalid length 1, expected an array of length 2"},
      {"pair surplus", sample_with(R"(,"pair":[1,2,3])"), "trailing characters",
       "invalid length 3, expected 2 elements in sequence"},
      {"pair not an array", sample_with(R"(,"pair":"x")"), R"(invalid type: string "x", expected an array of length 2)",
       R"(invalid type: string "x", expected an array of length 2)"},
      {"pair element", sample_with(R"(,"pair":[1,"2"])"), R"(invalid type: string "2", expected f64)",
       R"(invalid type: string "2", expected f64)"},
      {"array form", R"(["a",null,"ais",[1,2,"2026-10-04T12:00:00Z"]])", "", ""},
      {"array form full", R"(["a",7,"ais",[1,2,"2026-10-04T12:00:00Z"],[],"l",4,[1,2]])", "", ""},
      {"array form short", R"(["a",null,"ais"])", "invalid length 3, expected struct Sample with 8 elements",
       "invalid length 3, expected struct Sample with 8 elements"},
      {"array form empty", "[]", "invalid length 0, expected struct Sample with 8 elements",
       "invalid length 0, expected struct Sample with 8 elements"},
      {"array form surplus", R"(["a",7,"ais",[1,2,"2026-10-04T12:00:00Z"],[],"l",4,[1,2],0])",
       "trailing characters", "invalid length 9, expected 8 elements in sequence"},
      {"array form element fails", R"(["a","7"])", R"(invalid type: string "7", expected u32)",
       R"(invalid type: string "7", expected u32)"},
      {"record as number", "5", "invalid type: integer `5`, expected struct Sample",
       "invalid type: integer `5`, expected struct Sample"},
      {"record as null", "null", "invalid type: null, expected struct Sample",
       "invalid type: null, expected struct Sample"},
      {"empty text", "", "EOF while parsing a value", "EOF while parsing a value"},
      {"white space only", " \n\t", "EOF while parsing a value", "EOF while parsing a value"},
      {"trailing value", sample_with("") + " {}", "trailing characters", "trailing characters"},
  };
  return cases;
}

TEST(ReadRecord, BothReadersFollowTheSameRules) {
  // The text and the case name go into the failure message, since all the cases share these two
  // checks.
  for (const auto& c : read_cases()) {
    EXPECT_EQ(read_text(c.text), c.text_error) << c.what << ": " << c.text;
    EXPECT_EQ(read_buffered_form(c.text), c.buffered_error) << c.what << " (buffered): " << c.text;
  }
}

// Skipping an unknown value must not use the call stack in proportion to its depth: one call for
// each of the 2,097,152 levels would exhaust a usual stack. The tree reader meets the same text
// with its depth limit instead and fails early.
TEST(ReadRecord, TwoMebibytesOfNestingInAnUnknownMemberAreSkipped) {
  const size_t levels = 2 * 1024 * 1024;
  const std::string deep = std::string(levels, '[') + std::string(levels, ']');
  const std::string text = sample_with(R"(,"zz":)" + deep);
  auto r = read_json<Sample>(text);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->id, "a");
  std::vector<PathStep> path;
  // Keeping a path for errors must not bring back a cost or a limit per level, so the same text is
  // read again that way.
  EXPECT_TRUE(read_json_with_path<Sample>(text, path));
  auto buffered = parse_buffered(text);
  ASSERT_FALSE(buffered);
  EXPECT_EQ(buffered.error().message, "recursion limit exceeded");
  // Unterminated, the skip ends with the text, naming the member.
  auto cut = read_json_with_path<Sample>(R"({"id":"a","zz":)" + std::string(levels, '['), path);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "EOF while parsing a list");
  // The path ends at the member being skipped; the brackets inside it add no steps, however many
  // were open when the text ran out.
  EXPECT_EQ(render_path(path), "zz");
}

TEST(ReadRecord, ValuesLandInTheirFields) {
  // Each part takes a less common way to a value: escapes in "id", the object form for "kind", a
  // date with a space and an offset, one list element in array form and one with its members in
  // another order, a null for an optional, the largest u8 and a number with an exponent.
  const std::string text =
      R"({"zz":{"deep":[1,{"x":null}]},"id":"S\u00e9\n","mmsi":227006760,"kind":{"fusion":null},)"
      R"("position":{"lat":48,"lon":-4.5,"at":"2026-10-04 14:00:00+02:00","note":"n"},)"
      R"("trail":[[1,2,"2026-10-04T12:00:00.5Z"],{"at":"2026-10-04T12:00:01Z","lon":3,"lat":4}],)"
      R"("label":null,"level":255,"pair":[-1,1e2]})";
  Sample expected;
  // The two bytes are the UTF-8 form of the letter given by its code in the JSON text; the escape
  // is decoded, not copied.
  expected.id = "S\xc3\xa9\n";
  expected.mmsi = 227006760;
  expected.kind = Kind::fusion;
  // The position is stamped 14:00 at offset +02:00, which is 12:00 UTC. The expected value is
  // built from Unix seconds, so it does not depend on the date parser under test.
  const DateTime noon = *DateTime::from_unix(1791115200);
  expected.position = Point{48.0, -4.5, noon, "n"};
  // The fraction .5 becomes 500,000,000 nanoseconds. The second element has "lon" 3 before "lat" 4
  // in the text and still gives lat 4 and lon 3, because members are matched by name.
  expected.trail = {Point{1, 2, *DateTime::from_unix(1791115200, 500'000'000), std::nullopt},
                    Point{4, 3, *DateTime::from_unix(1791115201), std::nullopt}};
  expected.level = 255;
  expected.pair = {-1, 100};
  auto text_read = read_json<Sample>(text);
  ASSERT_TRUE(text_read) << text_read.error().display();
  EXPECT_EQ(*text_read, expected);
  auto v = parse_buffered(text);
  ASSERT_TRUE(v);
  // This second read starts from the tree and has to give the same record as the text, field by
  // field.
  auto buffered_read = read_json<Sample>(std::move(*v));
  ASSERT_TRUE(buffered_read) << buffered_read.error().display();
  EXPECT_EQ(*buffered_read, expected);
}

// An absent member and a short array must leave the same defaults behind: empty list, no value for
// the optionals, and 3 for level.
TEST(ReadRecord, DefaultsApplyWhenMembersAreAbsent) {
  auto r = read_json<Sample>(sample_with(""));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->trail.empty());
  EXPECT_FALSE(r->mmsi);
  EXPECT_FALSE(r->label);
  EXPECT_EQ(r->level, 3);
  // Four of the eight elements are enough, because all fields after "position" may be absent. The
  // second element cannot be left out, since a later one follows it, so null stands for no mmsi.
  // The point repeats the numbers of kPoint, or the comparison below would fail for another
  // reason.
  auto a = read_json<Sample>(R"(["a",null,"ais",[1,2.5,"2026-10-04T12:00:00Z"]])");
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, *r);
}

TEST(ReadRecord, ObjectAndArrayFormsReadAlike) {
  // All eight fields are given, none with its default where that would hide a mistake: level is 4,
  // not 3. The array below lists the same values in declaration order, which is the order that its
  // positions stand for.
  auto object = read_json<Sample>(
      R"({"id":"a","mmsi":7,"kind":"ais","position":)" + kPoint +
      R"(,"trail":[],"label":"l","level":4,"pair":[1,2]})");
  auto array = read_json<Sample>(R"(["a",7,"ais",[1,2.5,"2026-10-04T12:00:00Z"],[],"l",4,[1,2]])");
  ASSERT_TRUE(object);
  ASSERT_TRUE(array);
  EXPECT_EQ(*object, *array);
}

TEST(ReadRecord, TextErrorsCarryPositionsBufferedErrorsDoNot) {
  auto t = read_json<Sample>("{\n\"id\":\"a\",\n\"id\":\"b\"}");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().display(), "duplicate field `id` at line 3 column 5");
  // A missing member is known only when the object closes, so the position is that of the closing
  // brace, column 10.
  auto m = read_json<Sample>(R"({"id":"a"})");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().display(), "missing field `kind` at line 1 column 10");
  // The text is well-formed, so parsing succeeds and the error comes from the record step; its
  // display ends after the message.
  auto v = parse_buffered(R"({"id":"a"})");
  ASSERT_TRUE(v);
  auto b = read_json<Sample>(std::move(*v));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().display(), "missing field `kind`");
}

// Adds the path and the category to what ReadCase compares. Data means that the JSON is readable
// but does not fit the record, and syntax that the text itself is broken or goes on after its end.
struct PathCase {
  std::string what;
  std::string text;
  std::string display;  // display_with_path
  ErrorCategory category;
};

TEST(ReadRecord, RequestBodyErrorsNameTheirPath) {
  // The path leads to the value that failed. A missing or repeated member belongs to the record
  // around it, so it adds no step: at top level the path is empty, and in the third list element
  // it is trail[2], not trail[2].at. The column there adds up as 19 characters up to the list's
  // bracket, two points of 47 with a comma each, and the 17 of the short object: 132. An array
  // form adds indexes instead of names, so [3][1] is the second element of the fourth.
  const PathCase cases[] = {
      {"nested field", R"({"id":"a","kind":"ais","position":{"lat":"48","lon":2,"at":"2026-10-04T12:00:00Z"}})",
       R"(position.lat: invalid type: string "48", expected f64 at line 1 column 45)", ErrorCategory::data},
      {"list element", sample_with(R"(,"trail":[)" + kPoint + "," + kPoint + R"(,{"lat":1,"lon":2}])"),
       "trail[2]: missing field `at` at line 1 column 132", ErrorCategory::data},
      {"top-level missing has no path", R"({"id":"a"})", "missing field `kind` at line 1 column 10",
       ErrorCategory::data},
      {"top-level duplicate has no path", R"({"id":"a","id":"a"})", "duplicate field `id` at line 1 column 15",
       ErrorCategory::data},
      {"enumeration", sample_with("", R"("Manual")"),
       "kind: unknown variant `Manual`, expected " + kKinds + " at line 1 column 25", ErrorCategory::data},
      {"u32", sample_with(R"(,"mmsi":-1)"), "mmsi: invalid value: integer `-1`, expected u32 at line 1 column 19",
       ErrorCategory::data},
      {"unknown member with broken value", R"({"id":"a","zz":"unterminated)",
       "zz: EOF while parsing a string at line 1 column 28", ErrorCategory::syntax},
      {"trailing characters have no path", sample_with("") + " x",
       "trailing characters at line 1 column 84", ErrorCategory::syntax},
      {"array form element", R"(["a",null,"ais",[1,"2","2026-10-04T12:00:00Z"]])",
       R"([3][1]: invalid type: string "2", expected f64 at line 1 column 22)", ErrorCategory::data},
      {"array form too short", R"(["a"])", "invalid length 1, expected struct Sample with 8 elements at line 1 column 5",
       ErrorCategory::data},
      {"array form surplus", R"(["a",7,"ais",[1,2.5,"2026-10-04T12:00:00Z"],[],"l",4,[1,2],0])",
       "trailing characters at line 1 column 60", ErrorCategory::syntax},
      {"pair element", sample_with(R"(,"pair":[1,"2"])"),
       R"(pair[1]: invalid type: string "2", expected f64 at line 1 column 23)", ErrorCategory::data},
      {"not a record", "[1", "[0]: invalid type: integer `1`, expected a string at line 1 column 2",
       ErrorCategory::data},
      {"record in array form inside a list", sample_with(R"(,"trail":[[[)"),
       "trail[0][0]: invalid type: sequence, expected f64 at line 1 column 21", ErrorCategory::data},
      {"empty body", "", "EOF while parsing a value at line 1 column 0", ErrorCategory::syntax},
      {"number too large", sample_with(R"(,"mmsi":1e999)"), "mmsi: number out of range at line 1 column 22",
       ErrorCategory::syntax},
  };
  for (const auto& c : cases) {
    std::vector<PathStep> path;
    auto r = read_json_with_path<Sample>(c.text, path);
    // A plain failure with continue keeps the loop going, so one case that reads by mistake does
    // not hide the rest, and error() is not called on a success.
    if (r) {
      ADD_FAILURE() << c.what << " read";
      continue;
    }
    EXPECT_EQ(display_with_path(r.error(), path), c.display) << c.what;
    EXPECT_EQ(r.error().category, c.category) << c.what;
  }
  // The path starts with a leftover step, as when a caller uses one vector for several reads. A
  // successful read has to leave it empty, even after passing through an unknown member and its
  // list.
  std::vector<PathStep> path{std::string("stale")};
  auto ok = read_json_with_path<Sample>(sample_with(R"(,"zz":[1])"), path);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(path.empty());
}

TEST(ReadRecord, StructPayloadHasNoArrayForm) {
  const std::string expected = "struct variant TestMessage::TrackDelete";
  // This is the same table that ordinary reading of a Point uses, so the refusal of the array form
  // comes from read_struct_payload and not from the field list.
  const RecordSpec<Point>& spec = RecordReader<Point>::spec();
  // The first text is a valid Point in other places and is refused here. The last three show that
  // the rules for members stay the same: unknown ones are skipped, a repeated one is an error, and
  // the first missing one is named. The second "lat" is reported although "lon" and "at" are
  // missing too, because missing members are checked last.
  const std::pair<std::string, std::string> cases[] = {
      {R"([1,2,"2026-10-04T12:00:00Z"])", "invalid type: sequence, expected " + expected},
      {R"("x")", R"(invalid type: string "x", expected )" + expected},
      {"null", "invalid type: null, expected " + expected},
      {"true", "invalid type: boolean `true`, expected " + expected},
      {"3", "invalid type: integer `3`, expected " + expected},
      {R"({"lat":1,"lon":2,"at":"2026-10-04T12:00:00Z","x":[]})", ""},
      {R"({"lat":1,"lat":2})", "duplicate field `lat`"},
      {R"({"lat":1})", "missing field `lon`"},
  };
  // Each text is read by both overloads into a fresh Point, so nothing from the first read can
  // help the second.
  for (const auto& [text, message] : cases) {
    TextReader r(text);
    Point p;
    Status e = read_struct_payload(r, spec, expected, p);
    EXPECT_EQ(!e.ok() ? e.error().message : "", message) << text;
    auto v = parse_buffered(text);
    // All the texts are well-formed, so a failure to parse is a fault in the test data and ends
    // the test.
    ASSERT_TRUE(v);
    Point q;
    Status b = read_struct_payload(std::move(*v), spec, expected, q);
    EXPECT_EQ(!b.ok() ? b.error().message : "", message) << "buffered: " << text;
  }
}

TEST(ReadRecord, ListsOfRecordsAndOptionalsReadAtTopLevel) {
  // A record needs no record around it: the same readers serve a list or an optional as the
  // outermost value.
  auto list = read_json<std::vector<Point>>("[" + kPoint + "," + kPoint + "]");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
  auto empty = read_json<std::vector<Point>>(" [ ] ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto absent = read_json<std::optional<Point>>("null");
  ASSERT_TRUE(absent);
  // The outer result holds an optional, so the dereference gives that optional, and the check is
  // that it is empty. Testing absent alone would only repeat that the read succeeded.
  EXPECT_FALSE(*absent);
  // Null is a value of an optional element and keeps its place in the list, so three elements come
  // back, not two.
  auto nested = read_json<std::vector<std::optional<std::string>>>(R"(["a",null,"b"])");
  ASSERT_TRUE(nested);
  EXPECT_EQ(*nested, (std::vector<std::optional<std::string>>{"a", std::nullopt, "b"}));
  // One bad element fails the whole list; the good point before it is not returned.
  auto bad = read_json<std::vector<Point>>("[" + kPoint + ",5]");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid type: integer `5`, expected struct Point");
}

TEST(ReadValue, ScalarKindsInBothReaders) {
  // The rows read different C++ types, so each row carries its two read calls as std::function and
  // only the error text is left to compare.
  struct Case {
    std::string text;
    std::function<std::string(TextReader&)> text_read;
    std::function<std::string(BufferedValue&&)> buffered_read;
    std::string error;
  };
  // The argument serves only to name the type. The inner lambda uses it in decltype alone, which
  // does not evaluate it, so nothing is captured and a new value is made for each read.
  auto text_of = [](auto value) {
    return [](TextReader& r) -> std::string {
      decltype(value) v{};
      Status e = read_value(r, v);
      return !e.ok() ? e.error().message : "";
    };
  };
  // The same for a tree, which is taken by rvalue because reading may move strings and lists out
  // of it.
  auto buffered_of = [](auto value) {
    return [](BufferedValue&& b) -> std::string {
      decltype(value) v{};
      Status e = read_value(std::move(b), v);
      return !e.ok() ? e.error().message : "";
    };
  };
  using Pair = std::array<double, 2>;
// Expands to two initializers, which fill text_read and buffered_read of a row. A type with a
// comma in it would be split into two macro arguments, so the array type has to go through the
// alias Pair.
#define KIND(T) text_of(T{}), buffered_of(T{})
  // The integer rows stand in pairs around the limits: 255 and 256 for u8, -2147483648 and
  // -2147483649 for i32, and 9223372036854775808 is one above the largest i64. Whole numbers are
  // accepted for a double, even 18446744073709551615, which a double can hold only rounded, but
  // 1.0 is not accepted for an integer.
  const Case cases[] = {
      {"true", KIND(bool), ""},
      {"1", KIND(bool), "invalid type: integer `1`, expected a boolean"},
      {"\"true\"", KIND(bool), R"(invalid type: string "true", expected a boolean)"},
      {"48", KIND(double), ""},
      {"-48", KIND(double), ""},
      {"18446744073709551615", KIND(double), ""},
      {"\"48\"", KIND(double), R"(invalid type: string "48", expected f64)"},
      {"null", KIND(double), "invalid type: null, expected f64"},
      {"255", KIND(uint8_t), ""},
      {"256", KIND(uint8_t), "invalid value: integer `256`, expected u8"},
      {"65535", KIND(uint16_t), ""},
      {"65536", KIND(uint16_t), "invalid value: integer `65536`, expected u16"},
      {"18446744073709551615", KIND(uint64_t), ""},
      {"-1", KIND(uint64_t), "invalid value: integer `-1`, expected u64"},
      {"-2147483648", KIND(int32_t), ""},
      {"-2147483649", KIND(int32_t), "invalid value: integer `-2147483649`, expected i32"},
      {"2147483648", KIND(int32_t), "invalid value: integer `2147483648`, expected i32"},
      {"-9223372036854775808", KIND(int64_t), ""},
      {"9223372036854775808", KIND(int64_t), "invalid value: integer `9223372036854775808`, expected i64"},
      {"1.0", KIND(int64_t), "invalid type: floating point `1.0`, expected i64"},
      {"\"\"", KIND(std::string), ""},
      {"[]", KIND(std::string), "invalid type: sequence, expected a string"},
      {"{}", KIND(std::string), "invalid type: map, expected a string"},
      {"\"2026-10-04T12:00:00Z\"", KIND(DateTime), ""},
      {"null", KIND(DateTime), "invalid type: null, expected an RFC 3339 formatted date and time string"},
      {"[1,2]", KIND(Pair), ""},
      {"[]", KIND(Pair), "invalid length 0, expected an array of length 2"},
      {"{}", KIND(Pair), "invalid type: map, expected an array of length 2"},
  };
#undef KIND
  for (const auto& c : cases) {
    TextReader r(c.text);
    std::string e = c.text_read(r);
    // The end is checked only after a successful read, where it shows that the whole value was
    // consumed. After an error the reader may stand in the middle of a value.
    if (e.empty()) {
      EXPECT_TRUE(r.expect_end().ok()) << c.text;
    }
    EXPECT_EQ(e, c.error) << c.text;
    auto v = parse_buffered(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(c.buffered_read(std::move(*v)), c.error) << "buffered: " << c.text;
  }
}

// The wording depends on the number of names: one stands alone, two are joined by "or", and three
// or more follow "one of". The checks use tables of one, two and three names to reach each form.
TEST(ReadValue, UnknownVariantListsNamesByCount) {
  const std::string_view one[] = {"a"};
  const std::string_view two[] = {"a", "b"};
  const std::string_view three[] = {"a", "b", "c"};
  EXPECT_EQ(unknown_variant("x", one).message, "unknown variant `x`, expected `a`");
  EXPECT_EQ(unknown_variant("x", two).message, "unknown variant `x`, expected `a` or `b`");
  EXPECT_EQ(unknown_variant("x", three).message, "unknown variant `x`, expected one of `a`, `b`, `c`");
  // 9 lies outside both tables, so the 1 expected below can only have been written by the read.
  size_t index = 9;
  // White space stands around every token, and the end check afterwards shows that the closing
  // brace was consumed and nothing but space is left.
  TextReader r(R"( { "b" : null } )");
  EXPECT_TRUE(read_enum_index(r, two, index).ok());
  EXPECT_EQ(index, 1u);
  EXPECT_TRUE(r.expect_end().ok());
  // The name and its null are both valid here and only the brace is missing. The read still fails,
  // so a returned index means that the whole object was seen.
  TextReader eof(R"({"b":null)");
  Status e = read_enum_index(eof, two, index);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message, "EOF while parsing an object");
}

}  // namespace
}  // namespace brelmor::json
