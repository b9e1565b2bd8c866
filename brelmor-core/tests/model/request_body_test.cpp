/*
 * Checks how a request body becomes a track or a chat message, or else an HTTP status with a text.
 * The content type is judged first (415), then the size (413), and then the JSON, with 400 for
 * broken syntax and 422 for data that does not fit. JSON errors name the path to the offending
 * value and end with its line and column, which without_position() strips before texts are
 * compared.
 */
#include "brelmor/core/model/request_body.h"

#include <gtest/gtest.h>

#include <regex>

#include "brelmor/core/model/track_json.h"
#include "model/json_fixtures.h"
#include "model/model_fixtures.h"

namespace brelmor::model {
namespace {

using testing::object;
using testing::replace_member;

// The prefix goes with the status: kSyntax with 400, kData with 422.
const std::string kSyntax = "Failed to parse the request body as JSON: ";
const std::string kData = "Failed to deserialize the JSON body into the target type: ";
const std::string kJson = "application/json";

// Spells out the same record as testing::track("TRK-1"), and ReadsLikeTheStoredText compares the
// two, so a change to one needs the same change in the other.
std::vector<std::string> track_members() {
  return {R"("id":"TRK-1")",
          R"("track_type":"manual")",
          R"("classification":"unknown")",
          R"("label":"Contact")",
          R"("position":{"latitude":48.38,"longitude":-4.49,"timestamp":"2026-10-04T10:00:00Z"})",
          R"("trail":[])",
          R"("source_id":"CLI-0a1b2c")",
          R"("updated_at":"2026-10-04T10:00:00Z")"};
}

std::string track_body() { return object(track_members()); }
std::string with(const std::string& name, const std::string& member) {
  return object(replace_member(track_members(), name, member));
}

// The argument must bring its own leading comma; an empty one gives a point without a timestamp.
std::string point(const std::string& ts_member) {
  return R"({"latitude":1,"longitude":2)" + ts_member + "}";
}

// Splits "…message at line L column C" into the part before the position.
std::string without_position(const std::string& text) {
  static const std::regex pos(" at line [0-9]+ column [0-9]+$");
  std::smatch m;
  // A text without a position gets a visible prefix, so it cannot match an expected message by
  // accident.
  if (!std::regex_search(text, m, pos)) return "(no position) " + text;
  return text.substr(0, static_cast<size_t>(m.position(0)));
}

// Paths follow the input form: trail[1][6] is the seventh element of the second point, written as
// an array, and [7].latitude lies in a track written as an array. A missing member is reported
// under its parent's path, so one missing from the track itself has none. The overflowing number
// 1e999 counts as syntax, hence 400. Whitespace after the body is accepted, but a second value is
// not.
TEST(TrackRequestBody, AnswersTable) {
  const std::string ts = R"(,"timestamp":"2026-10-04T10:00:00Z")";
  const std::string kinds = "expected one of `ownship`, `ais`, `manual`, `point_of_interest`, `emergency`";
  // All 17 elements in member order, with the position at index 7 and the trail at index 8. Cases
  // below derive broken bodies from it: cutting at the last comma removes the timestamp and leaves
  // 16.
  const std::string array17 =
      R"(["TRK-1","manual","unknown","Contact",null,null,null,)"
      R"({"latitude":48.38,"longitude":-4.49,"timestamp":"2026-10-04T10:00:00Z"},[],null,null,null,"CLI-0a1b2c",)"
      R"(null,null,[],"2026-10-04T10:00:00Z"])";
  struct Case {
    std::string content_type, body;
    int status;  // 200: reads
    std::string text;  // without " at line … column …"
  } cases[] = {
      {"text/plain", track_body(), 415, "Expected request with `Content-Type: application/json`"},
      {"", track_body(), 415, "Expected request with `Content-Type: application/json`"},
      {"application/jsonx", track_body(), 415, "Expected request with `Content-Type: application/json`"},
      {"application/json; charset=utf-8", track_body(), 200, ""},
      {"application/vnd.brelmor+json", track_body(), 200, ""},
      {"Application/JSON", track_body(), 200, ""},
      {kJson, with("position", R"("position":{"latitude":"48.38","longitude":-4.49,"timestamp":"2026-10-04T10:00:00Z"})"),
       422, kData + "position.latitude: invalid type: string \"48.38\", expected f64"},
      {kJson, with("trail", R"("trail":[)" + point(ts) + "," + point(ts) + "," + point("") + "]"), 422,
       kData + "trail[2]: missing field `timestamp`"},
      {kJson, with("trail", R"("trail":[)" + point(ts) + R"(,[1,2,null,null,null,null,"2026-13-01T00:00:00Z"]])"), 422,
       kData + "trail[1][6]: input is out of range"},
      {kJson, with("updated_at", ""), 422, kData + "missing field `updated_at`"},
      {kJson, with("source_id", ""), 422, kData + "missing field `source_id`"},
      {kJson, with("label", R"("label":"x","label":"y")"), 422, kData + "duplicate field `label`"},
      {kJson, with("track_type", R"("track_type":"Manual")"), 422,
       kData + "track_type: unknown variant `Manual`, " + kinds},
      {kJson, with("label", R"("label":"x","mmsi":-1)"), 422, kData + "mmsi: invalid value: integer `-1`, expected u32"},
      {kJson, with("label", R"("label":"x","mmsi":null)"), 200, ""},
      {kJson, with("label", R"("label":"x","photos":[{"id":"p","taken_by":"a","taken_at":"hier"}])"), 422,
       kData + "photos[0].taken_at: input contains invalid characters"},
      {kJson, track_body().substr(0, track_body().size() - 1) + R"(,"notes":"unterminated)", 400,
       kSyntax + "notes: EOF while parsing a string"},
      {kJson, with("label", R"("label":"x","notes":{"a":[1,2,{"b":null}]})"), 200, ""},
      {kJson, track_body() + " " + track_body(), 400, kSyntax + "trailing characters"},
      {kJson, track_body() + " \n\r\t\n", 200, ""},
      {kJson, "", 400, kSyntax + "EOF while parsing a value"},
      {kJson, "\"TRK-1\"", 422, kData + "invalid type: string \"TRK-1\", expected struct Track"},
      {kJson, "{\"id\":\"TRK-1\",", 400, kSyntax + "EOF while parsing a value"},
      {kJson, "{\"id\":1e999}", 400, kSyntax + "id: number out of range"},
      {kJson, array17, 200, ""},
      {kJson, std::regex_replace(array17, std::regex("48\\.38"), "true"), 422,
       kData + "[7].latitude: invalid type: boolean `true`, expected f64"},
      {kJson, array17.substr(0, array17.rfind(',')) + "]", 422,
       kData + "invalid length 16, expected struct Track with 17 elements"},
  };
  for (const auto& c : cases) {
    auto r = read_track_request(c.content_type, c.body);
    if (c.status == 200) {
      // The streamed text is evaluated only when the assertion fails, so error() is not called on
      // a successful result.
      ASSERT_TRUE(r) << c.body << "\n" << r.error().text;
      continue;
    }
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().status, c.status) << c.body;
    // The 415 text is compared whole, as it carries no line and column.
    if (c.status == 415) {
      EXPECT_EQ(r.error().text, c.text);
    } else {
      EXPECT_EQ(without_position(r.error().text), c.text) << c.body;
    }
  }
}

// The object form, the array form and the reader for stored text must all give one and the same
// record.
TEST(TrackRequestBody, ReadsLikeTheStoredText) {
  const std::string array17 =
      R"(["TRK-1","manual","unknown","Contact",null,null,null,)"
      R"({"latitude":48.38,"longitude":-4.49,"timestamp":"2026-10-04T10:00:00Z"},[],null,null,null,"CLI-0a1b2c",)"
      R"(null,null,[],"2026-10-04T10:00:00Z"])";
  auto from_object = read_track_request(kJson, track_body());
  auto from_array = read_track_request(kJson, array17);
  auto stored = deserialize_track_json(track_body());
  ASSERT_TRUE(from_object && from_array && stored);
  EXPECT_EQ(*from_object, *stored);
  EXPECT_EQ(*from_array, *stored);
  EXPECT_EQ(*from_object, testing::track("TRK-1"));
}

TEST(TrackRequestBody, SizeLimit) {
  std::string body = track_body();
  // Pads with spaces, which are allowed after the JSON, so only the length changes. Exactly
  // 2097152 bytes (2 * 1024 * 1024) are accepted; one more gives 413.
  body.resize(MAX_REQUEST_BODY, ' ');
  ASSERT_EQ(body.size(), 2097152u);
  EXPECT_TRUE(read_track_request(kJson, body));
  body += ' ';
  auto r = read_track_request(kJson, body);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 413);
  EXPECT_EQ(r.error().text, "Failed to buffer the request body: length limit exceeded");
  // The content type is judged before the size.
  auto t = read_track_request("text/plain", body);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().status, 415);
}

TEST(TrackRequestBody, ErrorCarriesPositionAndCategory) {
  auto e = deserialize_track_body("{\n\"id\":1}");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().category, json::ErrorCategory::data);
  EXPECT_TRUE(std::regex_match(e.error().message, std::regex("id: invalid type: integer `1`, expected a string at line 2 column [0-9]+")))
      << e.error().message;
  // The colon is missing, so the category is syntax and no member path stands before the message.
  auto s = deserialize_track_body("{\"id\" 1}");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().category, json::ErrorCategory::syntax);
  EXPECT_EQ(without_position(s.error().message), "expected `:`");

  // A body that never arrived in full shares the prefix of the size error but has status 400, with
  // the given reason appended.
  auto lost = body_not_received("connection reset by peer");
  EXPECT_EQ(lost.status, 400);
  EXPECT_EQ(lost.text, "Failed to buffer the request body: connection reset by peer");
}

// The type must be application and the subtype json or one ending in +json, in any letter case.
// Parameters after the semicolon do not matter, and spaces are tolerated around the type but not
// inside it, so "application/ json" fails.
TEST(ContentType, JsonMediaTypes) {
  struct Case {
    std::string_view type;
    bool json;
  } cases[] = {
      {"application/json", true},
      {"application/json;charset=utf-8", true},
      {" application/json ; charset=UTF-8", true},
      {"application/geo+json", true},
      {"APPLICATION/Json", true},
      {"application/+json", true},
      {"text/json", false},
      {"application/json-seq", false},
      {"application/xml", false},
      {"application", false},
      {"application/", false},
      {"/json", false},
      {"application/ json", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_json_content_type(c.type), c.json) << c.type;
}

TEST(ChatRequestBody, SameReadingForChatMessages) {
  const std::string base =
      R"({"id":"MSG-1","sender_id":"x","sender_callsign":"y","channel":"GENERAL","text":"Salut",)"
      R"("priority":"normal","created_at":"2026-10-04T10:00:00Z"})";
  auto ok = read_chat_request("application/json; charset=utf-8", base);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->text, "Salut");

  // The quotes in the pattern limit the swap to the priority value.
  std::string urgent = std::regex_replace(base, std::regex("\"normal\""), "\"urgent\"");
  auto r = read_chat_request(kJson, urgent);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 422);
  EXPECT_EQ(without_position(r.error().text),
            kData + "priority: unknown variant `urgent`, expected one of `normal`, `high`, `flash`");

  // The position lacks both longitude and timestamp; the longitude is named, being earlier in
  // member order, under the path position_ref.
  std::string bad_position = std::regex_replace(
      base, std::regex("\"text\":\"Salut\","), R"("text":"Salut","position_ref":{"latitude":1},)");
  r = read_chat_request(kJson, bad_position);
  ASSERT_FALSE(r);
  EXPECT_EQ(without_position(r.error().text), kData + "position_ref: missing field `longitude`");

  EXPECT_EQ(read_chat_request("text/plain", base).error().status, 415);
  // Only spaces, one byte over the limit: parsed as JSON this would be a syntax error with 400, so
  // 413 shows that the size is checked before parsing.
  std::string big(MAX_REQUEST_BODY + 1, ' ');
  EXPECT_EQ(read_chat_request(kJson, big).error().status, 413);
}

}  // namespace
}  // namespace brelmor::model
