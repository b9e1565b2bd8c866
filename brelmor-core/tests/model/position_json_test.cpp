/*
 * Checks the JSON form of positions, trails and track photos in both directions. Written text is
 * compared exactly, which fixes member order, number spelling and the treatment of absent values.
 * Positions are read by a stream reader and again from a buffered value, and both must give the
 * same record, or the message the case lists; trails and photos go through their stream readers.
 * Times come from at(), whose default moment is the one spelled out in kT.
 */
#include "brelmor/core/model/position_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/json_fixtures.h"
#include "model/model_fixtures.h"

namespace brelmor::model {
namespace {

using testing::at;
using testing::both_errors;
using testing::pos;

// Starts from an empty string on each call, because the writer appends.
std::string written(const Position& p) {
  std::string s;
  write_position_json(s, p);
  return s;
}

// The timestamp is the last member written, so expected texts end with this and a closing brace.
// It is a plain pointer, hence the std::string at the start of each concatenation.
const char* const kT = "\"timestamp\":\"2026-10-04T10:00:00Z\"";

TEST(WritePositionJson, MembersInOrderOptionalOnesOnlyWhenPresent) {
  Position p = pos(48.38, -4.49, at());
  EXPECT_EQ(written(p), std::string("{\"latitude\":48.38,\"longitude\":-4.49,") + kT + "}");
  // The heading is assigned first but written last of the optional numbers: the writer's order
  // counts, not the order of assignment. Whole numbers gain ".0", so 90 becomes 90.0.
  p.heading_deg = 90;
  p.altitude_m = 0.000001;
  p.course_deg = 251.3;
  p.speed_knots = 12;
  EXPECT_EQ(written(p), std::string("{\"latitude\":48.38,\"longitude\":-4.49,\"altitude_m\":1e-6,\"speed_knots\":12.0,"
                                    "\"course_deg\":251.3,\"heading_deg\":90.0,") +
                            kT + "}");
  // A new record clears the optional numbers set above. 0.00001 stays a plain decimal, while
  // 0.000001 became 1e-6. Values outside the usual ranges, such as latitude 91 or speed -3, are
  // written as they are.
  p = pos(91, 181, at());
  p.altitude_m = 0.00001;
  p.speed_knots = -3;
  p.course_deg = 400;
  EXPECT_EQ(written(p), std::string("{\"latitude\":91.0,\"longitude\":181.0,\"altitude_m\":0.00001,"
                                    "\"speed_knots\":-3.0,\"course_deg\":400.0,") +
                            kT + "}");
}

TEST(WritePositionJson, TimestampFractions) {
  // The fraction takes 0, 3, 6 or 9 digits, the fewest that lose nothing: 250000000 gives .250,
  // 1500000 gives .001500, and a single nanosecond needs all nine.
  struct Case {
    uint32_t nanos;
    std::string tail;
  } cases[] = {{0, "10:00:00Z"}, {250000000, "10:00:00.250Z"}, {1000, "10:00:00.000001Z"},
               {1, "10:00:00.000000001Z"}, {1500000, "10:00:00.001500Z"}};
  for (const auto& c : cases) {
    std::string s = written(pos(0, 0, at(0, c.nanos)));
    // The searched text includes the closing quote and brace, so a match also shows that no
    // further digit or member follows.
    EXPECT_NE(s.find("\"2026-10-04T" + c.tail + "\"}"), std::string::npos) << s;
  }
}

// JSON has no spelling for infinity or NaN, so they become null. An optional number that is
// present but not finite is written as null too, whereas an absent one is left out.
TEST(WritePositionJson, NonFiniteNumbersAreNull) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Position p = pos(inf, nan, at());
  p.speed_knots = -inf;
  p.heading_deg = nan;
  EXPECT_EQ(written(p), std::string("{\"latitude\":null,\"longitude\":null,\"speed_knots\":null,\"heading_deg\":null,") +
                            kT + "}");
  // This asks only whether the coordinates are finite, so 91 and 181 pass although they lie
  // outside the globe's ranges.
  EXPECT_FALSE(has_finite_coordinates(p));
  EXPECT_TRUE(has_finite_coordinates(pos(91, 181, at())));

  // A non-finite optional number comes back absent; a non-finite
  // coordinate makes the text unreadable.
  Position heading = pos(1, 2, at());
  heading.heading_deg = nan;
  auto back = deserialize_position_json(written(heading));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(back->heading_deg, std::nullopt);
  auto bad = deserialize_position_json(written(pos(inf, 2, at())));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid type: null, expected f64");
}

TEST(ReadPosition, AcceptedForms) {
  struct Case {
    std::string text;
    Position expected;
  };
  Position plain = pos(48, -4.5, at());
  // Altitude stays absent, matching the null in third place of the array form; speed, course and
  // heading follow it, and the timestamp comes seventh.
  Position no_alt = plain;
  no_alt.speed_knots = 1;
  no_alt.course_deg = 2;
  no_alt.heading_deg = 3;
  Position utc = pos(1, 2, at());  // 12:00+02:00 is 10:00Z
  // Members may come in any order, unknown ones are skipped however deeply nested, and a time with
  // an offset is converted to UTC before the comparison.
  Case cases[] = {
      {std::string("{\"latitude\":48,\"longitude\":-4.5,") + kT + "}", plain},
      {std::string("{") + kT + ",\"longitude\":-4.5,\"x\":{\"y\":[1,2,{}]},\"latitude\":48e0}", plain},
      {std::string("{\"latitude\":48,\"longitude\":-4.5,\"speed_knots\":null,\"foo\":[1],") + kT + "}", plain},
      {"[48,-4.5,null,1,2,3,\"2026-10-04T10:00:00Z\"]", no_alt},
      {"{\"latitude\":1,\"longitude\":2,\"timestamp\":\"2026-10-04T12:00:00+02:00\"}", utc},
  };
  for (const auto& c : cases) {
    auto r = deserialize_position_json(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().display();
    EXPECT_EQ(*r, c.expected) << c.text;
    // The same from a buffered value.
    auto v = json::parse_buffered(c.text);
    ASSERT_TRUE(v);
    auto b = deserialize_position_content(std::move(v).value());
    ASSERT_TRUE(b) << b.error().display();
    EXPECT_EQ(*b, c.expected);
  }
}

// Duplicates are reported as they are met, before missing members: the text with two latitudes
// also lacks its timestamp, yet the duplicate is named. Two nulls count as a duplicate as well.
TEST(ReadPosition, RefusedForms) {
  struct Case {
    std::string text, stream_error, buffered_error;
  } cases[] = {
      {"\"x\"", "invalid type: string \"x\", expected struct Position", ""},
      {"null", "invalid type: null, expected struct Position", ""},
      {"{\"latitude\":\"48\",\"longitude\":1,\"timestamp\":\"2026-10-04T10:00:00Z\"}",
       "invalid type: string \"48\", expected f64", ""},
      {"{\"latitude\":null,\"longitude\":1,\"timestamp\":\"2026-10-04T10:00:00Z\"}", "invalid type: null, expected f64",
       ""},
      {"{\"longitude\":1}", "missing field `latitude`", ""},
      {"{\"latitude\":1}", "missing field `longitude`", ""},
      {"{\"latitude\":1,\"longitude\":2}", "missing field `timestamp`", ""},
      {"{\"latitude\":1,\"latitude\":1,\"longitude\":2}", "duplicate field `latitude`", ""},
      {"{\"speed_knots\":null,\"speed_knots\":null}", "duplicate field `speed_knots`", ""},
      {"[1,2]", "invalid length 2, expected struct Position with 7 elements", ""},
      {"[1,2,null,null,null,null,\"2026-10-04T10:00:00Z\",3]", "trailing characters",
       "invalid length 8, expected 7 elements in sequence"},
  };
  for (const auto& c : cases) {
    auto [stream, buffered] = both_errors(c.text, deserialize_position_stream,
                                          [](json::BufferedValue&& v) { return deserialize_position_content(std::move(v)); });
    EXPECT_EQ(stream, c.stream_error) << c.text;
    // An empty buffered_error stands for the same message as the stream reader's; only the array
    // with eight elements needs its own.
    EXPECT_EQ(buffered, c.buffered_error.empty() ? c.stream_error : c.buffered_error) << c.text;
  }
}

// Here null means no position, while the plain position reader refuses it.
TEST(ReadOptionalPosition, NullIsAbsent) {
  json::TextReader r("null");
  auto a = read_optional_position_stream(r);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, std::nullopt);
  json::TextReader r2("[1,2,null,null,null,null,\"2026-10-04T10:00:00Z\"]");
  auto b = read_optional_position_stream(r2);
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->has_value());
  EXPECT_EQ((*b)->longitude, 2.0);

  std::string out;
  // In a response the absent position is written as an explicit null, unlike the absent optional
  // numbers inside a position, which are omitted.
  write_opt_position_response_field(out, "last_position", std::nullopt);
  EXPECT_EQ(out, "\"last_position\":null");
  out.clear();
  write_opt_position_response_field(out, "position", pos(1, 2, at()));
  EXPECT_EQ(out, std::string("\"position\":{\"latitude\":1.0,\"longitude\":2.0,") + kT + "}");
}

// Each latitude equals its index, so reading 299.0 at index 299 shows that nothing was dropped or
// moved. An empty list is fine, but null is not a list.
TEST(ReadTrail, ListsKeepOrderAndLength) {
  std::string text = "[";
  for (int i = 0; i < 300; ++i) {
    if (i) text += ',';
    text += "{\"latitude\":" + std::to_string(i) + ",\"longitude\":0," + kT + "}";
  }
  text += "]";
  json::TextReader r(text);
  auto trail = deserialize_trail_stream(r);
  ASSERT_TRUE(trail);
  ASSERT_EQ(trail->size(), 300u);
  EXPECT_EQ((*trail)[299].latitude, 299.0);

  json::TextReader empty("[]");
  EXPECT_TRUE(deserialize_trail_stream(empty)->empty());
  json::TextReader null_trail("null");
  auto n = deserialize_trail_stream(null_trail);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message, "invalid type: null, expected a sequence");
}

TEST(Photos, WrittenInOrderAndReadInAnyOrder) {
  std::string text = R"([{"taken_at":"2026-10-04T10:00:00Z","taken_by":"","id":"p1","extra":{"a":[]}},["p1","bob","2026-10-04T10:00:00.5Z"]])";
  json::TextReader r(text);
  auto photos = deserialize_track_photos_stream(r);
  ASSERT_TRUE(photos) << photos.error().display();
  ASSERT_EQ(photos->size(), 2u);  // a repeated id is kept
  EXPECT_EQ((*photos)[0], (TrackPhoto{"p1", "", at()}));
  EXPECT_EQ((*photos)[1], (TrackPhoto{"p1", "bob", at(0, 500000000)}));
  std::string out;
  // With false the field is written without a leading comma, as the first member of an object.
  write_json_photos_field(out, *photos, false);
  EXPECT_EQ(out, R"("photos":[{"id":"p1","taken_by":"","taken_at":"2026-10-04T10:00:00Z"},)"
                 R"({"id":"p1","taken_by":"bob","taken_at":"2026-10-04T10:00:00.500Z"}])");
  // By default a comma comes first, for an object that already has members: the first 16
  // characters are the old text, the comma and the key.
  out = "{\"a\":1";
  write_json_photos_field(out, *photos);
  EXPECT_EQ(out.substr(0, 16), "{\"a\":1,\"photos\":");
}

// All three photo members are required. An empty taken_by was accepted above, but a missing one is
// refused.
TEST(Photos, RefusedForms) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {R"([{"id":"p","taken_at":"2026-10-04T10:00:00Z"}])", "missing field `taken_by`"},
      {R"([["p","a"]])", "invalid length 2, expected struct TrackPhoto with 3 elements"},
      {R"(["p"])", "invalid type: string \"p\", expected struct TrackPhoto"},
      {R"([{"id":null,"taken_by":"a","taken_at":"2026-10-04T10:00:00Z"}])", "invalid type: null, expected a string"},
      {R"([{"id":"p","id":"q"}])", "duplicate field `id`"},
      {R"(null)", "invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) {
    json::TextReader r(c.text);
    auto p = deserialize_track_photos_stream(r);
    ASSERT_FALSE(p) << c.text;
    EXPECT_EQ(p.error().message, c.error) << c.text;
  }
}

}  // namespace
}  // namespace brelmor::model
