/*
 * Checks that a server frame reads to the same message, or fails with the expected error,
 * whichever way the reader has to go through it. Generated messages are written to text, decoded
 * and compared with the original, while handwritten payloads are wrapped in a frame with the type
 * first and again with the payload first, since the second order makes the reader meet the payload
 * before it knows the kind. The error tables hold exact texts, so a change of wording or position
 * shows. The last test compares the ordinary entry with a reader forced onto its general roads,
 * over hard numbers, dates, member names and cut texts. The tests share only constants and
 * helpers, and can run in any order.
 */
#include "brelmor/client/sync/server_message_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/text_reader.h"
#include "sync/message_generator.h"

namespace brelmor::client::sync {
namespace {

using S = ServerMessage;

std::string write(const ServerMessage& m) {
  std::string out;
  write_server_message(out, m);
  return out;
}

// Writes the same message with the payload ahead of the type, for the order in which the kind is
// still unknown when the payload begins.
std::string write_payload_first(const ServerMessage& m) {
  std::string out;
  write_server_message_payload_first(out, m);
  return out;
}

// Gives the error with its line and column. A frame that decodes gives an empty string, so a case
// that expects an error fails when the frame is accepted.
std::string error_of(std::string_view frame) {
  auto r = decode_server_message(frame);
  return r ? std::string() : r.error().display();
}

// Gives the error without its position. The same fault stands at different columns in the two
// member orders, so only this text can be compared with one expectation for both.
std::string message_of(std::string_view frame) {
  auto r = decode_server_message(frame);
  return r ? std::string() : r.error().message;
}

// Tag and payload are pasted in as they are, neither escaped nor checked, so a test can pass a
// malformed payload and have it reach the reader unchanged.
std::string frame(std::string_view tag, std::string_view payload) {
  return "{\"type\":\"" + std::string(tag) + "\",\"payload\":" + std::string(payload) + "}";
}

// The same members as `frame` in the opposite order, again without any escaping.
std::string frame_payload_first(std::string_view tag, std::string_view payload) {
  return "{\"payload\":" + std::string(payload) + ",\"type\":\"" + std::string(tag) + "\"}";
}

// Decodes the frame in both member orders; both must agree.
ServerMessage decode_both(std::string_view tag, std::string_view payload) {
  auto a = decode_server_message(frame(tag, payload));
  auto b = decode_server_message(frame_payload_first(tag, payload));
  // The text after << is evaluated only when the check fails, so error() is not called on a result
  // that holds a message.
  EXPECT_TRUE(a.has_value()) << payload << ": " << a.error().display();
  EXPECT_TRUE(b.has_value()) << payload << ": " << b.error().display();
  // The function returns a value, so the ASSERT macros, which return void, cannot be used here.
  // After a failed EXPECT it hands back a default message, and callers must still check which kind
  // they hold.
  if (!a || !b) return {};
  EXPECT_EQ(*a, *b);
  // Dereferencing alone would ask for a copy; the move hands the decoded message over without
  // needing one.
  return std::move(*a);
}

// The tail of the unknown variant error. It lists the tags in a fixed order, so a new, renamed or
// moved message kind has to be changed here too.
const std::string kTags =
    "one of `welcome`, `sync_state`, `track_update`, `track_removed`, `zone_update`, `zone_removed`, "
    "`mission_update`, `mission_removed`, `bubble_update`, `bubble_removed`, `broadcast_chat`, "
    "`alert_broadcast`, `client_list_update`, `unit_connected`, `sync_delta`, `error`";

// A round trip for each kind under thirty seeds. Each message is written once in both member
// orders, and both texts have to decode to the message they came from.
TEST(ServerMessageJson, GeneratedMessagesDecodeInBothMemberOrders) {
  for (uint32_t seed = 0; seed < 30; ++seed) {
    // A new generator for each seed keeps a failure tied to one seed, whatever the earlier seeds
    // drew.
    testing::MessageGenerator gen(seed);
    for (size_t kind = 0; kind < kServerMessageTags.size(); ++kind) {
      ServerMessage m = gen.server_message(kind);
      // Stops at once if the generator's case numbers and the variant's order have drifted apart;
      // otherwise a kind could go untested while another is tested twice.
      ASSERT_EQ(m.index(), kind);
      const std::string text = write(m);
      SCOPED_TRACE(text);
      auto type_first = decode_server_message(text);
      ASSERT_TRUE(type_first.has_value()) << type_first.error().display();
      EXPECT_EQ(*type_first, m);
      auto payload_first = decode_server_message(write_payload_first(m));
      ASSERT_TRUE(payload_first.has_value()) << payload_first.error().display();
      EXPECT_EQ(*payload_first, m);
      // Writing the decoded message again catches what equality lets through: 0.0 and -0.0 compare
      // equal as doubles but are written differently.
      EXPECT_EQ(write(*payload_first), text);
    }
  }
}

// Calls the two payload readers without a frame around them: one reads straight from the text, the
// other takes a tree parsed beforehand. The caller gives the kind as a number, so no tag takes
// part.
TEST(ServerMessageJson, PayloadReadersServeEachKindDirectly) {
  testing::MessageGenerator gen(11);
  for (size_t kind = 0; kind < kServerMessageTags.size(); ++kind) {
    ServerMessage m = gen.server_message(kind);
    const std::string text = write(m);
    // The separator is 11 characters long, and the length leaves off the frame's closing brace as
    // well. In {"type":"track_removed","payload":{"track_id":"T"}} the comma is at 23 and the size
    // is 51, so the payload starts at 34 and has 51 - 23 - 12 = 16 characters. This relies on the
    // writer putting the type first and no spaces between members.
    const size_t comma = text.find(",\"payload\":");
    const std::string payload = text.substr(comma + 11, text.size() - comma - 12);
    json::TextReader r(payload);
    auto in_place = read_server_message_payload_stream(kind, r);
    ASSERT_TRUE(in_place.has_value()) << in_place.error().display();
    EXPECT_EQ(*in_place, m);
    auto tree = json::parse_buffered(payload);
    ASSERT_TRUE(tree.has_value());
    // The tree is moved in and must not be used afterwards; that is why the payload is parsed for
    // each kind anew.
    auto buffered = read_server_message_payload_content(kind, std::move(*tree));
    ASSERT_TRUE(buffered.has_value()) << buffered.error().display();
    EXPECT_EQ(*buffered, m);
  }
}

TEST(ServerMessageJson, WelcomeInEitherOrder) {
  const std::string payload = R"({"server_version":"2.4.1","session_id":"s-1","assigned_callsign":"PATROL 1"})";
  S::Welcome want{"2.4.1", "s-1", "PATROL 1"};
  EXPECT_EQ(decode_both("welcome", payload), (ServerMessage{want}));
  // The missing member is the middle one of the three, so the reader has to notice the gap after
  // going through the whole object, and name that field in both orders.
  EXPECT_EQ(message_of(frame("welcome", R"({"server_version":"2.4.1","assigned_callsign":"P"})")),
            "missing field `session_id`");
  EXPECT_EQ(message_of(frame_payload_first("welcome", R"({"server_version":"2.4.1","assigned_callsign":"P"})")),
            "missing field `session_id`");
}

TEST(ServerMessageJson, ListsThatMayBeLeftOutBecomeEmpty) {
  // The payload has no zones member, which reads as an empty list. An explicit null is not the
  // same thing: the table of malformed payloads expects it to be refused.
  auto state = decode_both("sync_state",
                           R"({"tracks":[],"clients":[],"recent_messages":[],"server_time":"2026-10-04T12:00:00Z"})");
  const auto* s = std::get_if<S::SyncState>(&state.kind);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->zones.empty());
  EXPECT_EQ(s->server_time, *DateTime::from_civil({2026, 10, 4, 12, 0, 0, 0}));

  // Both zones and removed_zone_ids are left out here. The time is given with an offset: 14:00 at
  // +02:00 is 12:00 UTC, the instant checked below.
  auto delta = decode_both("sync_delta", R"({"tracks":[],"removed_track_ids":["a","b"],"recent_messages":[],)"
                                         R"("server_time":"2026-10-04T14:00:00+02:00"})");
  const auto* d = std::get_if<S::SyncDelta>(&delta.kind);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->zones.empty());
  EXPECT_TRUE(d->removed_zone_ids.empty());
  EXPECT_EQ(d->removed_track_ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(d->server_time, *DateTime::from_civil({2026, 10, 4, 12, 0, 0, 0}));
}

TEST(ServerMessageJson, AlertAndBubbleForms) {
  // One alert without a position, expected from three spellings: the position left out, the
  // position null, and the array form.
  const S::AlertBroadcast alert{{"AL-1", model::AlertLevel::critical, "Homme à la mer", "Bâbord",
                                 std::nullopt, *DateTime::from_civil({2026, 10, 4, 12, 0, 0, 0})}};
  const ServerMessage want{alert};
  EXPECT_EQ(decode_both("alert_broadcast", R"({"id":"AL-1","level":"critical","title":"Homme à la mer",)"
                                           R"("message":"Bâbord","timestamp":"2026-10-04T12:00:00Z"})"),
            want);
  EXPECT_EQ(decode_both("alert_broadcast", R"({"id":"AL-1","level":"critical","title":"Homme à la mer",)"
                                           R"("message":"Bâbord","position":null,"timestamp":"2026-10-04T12:00:00Z"})"),
            want);
  // An array has no names, so the elements stand in field order, and the absent position needs a
  // null to hold its place before the timestamp.
  EXPECT_EQ(decode_both("alert_broadcast",
                        R"(["AL-1","critical","Homme à la mer","Bâbord",null,"2026-10-04T12:00:00Z"])"),
            want);

  // The bubble leaves out its unit list, and its radius is written as the integer 5, which has to
  // read as the double 5.0.
  auto bubble = decode_both("bubble_update", R"({"id":"B1","name":"Iroise","geometry":{"shape":"circle",)"
                                             R"("center_lat":48.3,"center_lon":-4.8,"radius_nm":5,"points":[]},)"
                                             R"("osc_id":"OSC","created_by":"op","created_at":"2026-10-04T12:00:00Z"})");
  const auto* b = std::get_if<S::BubbleUpdate>(&bubble.kind);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->bubble.unit_ids.empty());
  EXPECT_EQ(b->bubble.geometry.radius_nm, 5.0);
}

// Uses the payload-first text, so the mission is built from the buffered form and must still end
// up behind a non-null pointer.
TEST(ServerMessageJson, MissionIsHeldInItsOwnAllocation) {
  testing::MessageGenerator gen(3);
  ServerMessage m = gen.server_message(6);
  auto decoded = decode_server_message(write_payload_first(m));
  ASSERT_TRUE(decoded.has_value());
  const auto* up = std::get_if<S::MissionUpdate>(&decoded->kind);
  ASSERT_NE(up, nullptr);
  ASSERT_NE(up->mission, nullptr);
  // Compares the missions themselves and not the pointers, which differ because each message owns
  // its own mission.
  EXPECT_EQ(*up->mission, *std::get<S::MissionUpdate>(m.kind).mission);
}

TEST(ServerMessageJson, OtherMembersAreSkippedAndTheArrayFormReads) {
  const ServerMessage want{S::TrackRemoved{"T-1"}};
  // Five spellings of one message: unknown members around the known ones in either order, the
  // frame as a two-element array, the same with white space of all four kinds, and the tag as an
  // object with one member whose value is null.
  for (std::string_view text : {
           R"({"v":2,"type":"track_removed","seq":[1,{"a":null}],"payload":{"why":{},"track_id":"T-1"},"z":"q"})",
           R"({"payload":{"track_id":"T-1","extra":[[]]},"at":1.5,"type":"track_removed","after":null})",
           R"(["track_removed",{"track_id":"T-1"}])",
           " \r\n\t[ \"track_removed\" , { \"track_id\" : \"T-1\" } ] \n",
           R"({"type":{"track_removed":null},"payload":{"track_id":"T-1"}})",
       }) {
    auto m = decode_server_message(text);
    ASSERT_TRUE(m.has_value()) << text << ": " << m.error().display();
    EXPECT_EQ(*m, want);
  }
}

// A payload and the error it has to give, without the position. The views point at string
// literals, which outlive the table.
struct PayloadCase {
  std::string_view tag;
  std::string_view payload;
  std::string_view message;
};

TEST(ServerMessageJson, MalformedPayloadsGiveTheirErrorInBothOrders) {
  // Payloads that are records of their own, such as an alert or a bubble, also read as arrays;
  // those described as a struct variant refuse one. The length in an array error is the index of
  // the first required element not found. The bubble with four elements therefore reports 5 and
  // not 4: its fifth element, the unit list, may be absent, so the first one missed is the sixth.
  const PayloadCase cases[] = {
      {"welcome", R"(["2.4.1","s","P"])", "invalid type: sequence, expected struct variant ServerMessage::Welcome"},
      {"welcome", R"({"server_version":"v","session_id":"s","assigned_callsign":"P","session_id":"s"})",
       "duplicate field `session_id`"},
      {"sync_state", R"({"clients":[],"recent_messages":[]})", "missing field `tracks`"},
      {"sync_state", R"({"tracks":[],"clients":[],"recent_messages":[],"zones":null,"server_time":"2026-10-04T12:00:00Z"})",
       "invalid type: null, expected a sequence"},
      {"sync_state", R"({"tracks":[],"clients":[],"recent_messages":[],"server_time":1700000000})",
       "invalid type: integer `1700000000`, expected an RFC 3339 formatted date and time string"},
      {"sync_state", R"({"tracks":[],"clients":[],"recent_messages":[],"server_time":null})",
       "invalid type: null, expected an RFC 3339 formatted date and time string"},
      {"sync_state", R"({"tracks":[],"clients":[5],"recent_messages":[],"server_time":"2026-10-04T12:00:00Z"})",
       "invalid type: integer `5`, expected struct ClientDevice"},
      {"sync_state", "null", "invalid type: null, expected struct variant ServerMessage::SyncState"},
      {"track_update", "null", "invalid type: null, expected struct Track"},
      {"track_removed", "{}", "missing field `track_id`"},
      {"track_removed", R"({"track_id":42})", "invalid type: integer `42`, expected a string"},
      {"track_removed", R"("T-1")", R"(invalid type: string "T-1", expected struct variant ServerMessage::TrackRemoved)"},
      {"zone_update", "true", "invalid type: boolean `true`, expected struct TacticalZone"},
      {"zone_removed", R"({"zone_id":null})", "invalid type: null, expected a string"},
      {"zone_removed", "[]", "invalid type: sequence, expected struct variant ServerMessage::ZoneRemoved"},
      {"mission_update", "5", "invalid type: integer `5`, expected struct Mission"},
      {"mission_removed", R"({"mission_id":1.5})", "invalid type: floating point `1.5`, expected a string"},
      {"mission_removed", "0", "invalid type: integer `0`, expected struct variant ServerMessage::MissionRemoved"},
      {"bubble_update", R"("x")", R"(invalid type: string "x", expected struct TacticalBubble)"},
      {"bubble_update", R"(["B1","n",{"shape":"circle","points":[]},"OSC"])",
       "invalid length 5, expected struct TacticalBubble with 7 elements"},
      {"bubble_removed", R"({"bubble":"B1"})", "missing field `bubble_id`"},
      {"bubble_removed", "{}", "missing field `bubble_id`"},
      {"broadcast_chat", "[]", "invalid length 0, expected struct ChatMessage with 8 elements"},
      {"alert_broadcast", "5", "invalid type: integer `5`, expected struct Alert"},
      {"alert_broadcast", R"(["AL-1","info","t"])", "invalid length 3, expected struct Alert with 6 elements"},
      {"alert_broadcast", R"({"id":"A","level":"INFO","title":"t","message":"m","timestamp":"2026-10-04T12:00:00Z"})",
       "unknown variant `INFO`, expected one of `info`, `warning`, `critical`"},
      {"alert_broadcast", R"({"id":"A","level":"info","title":"t","timestamp":"2026-10-04T12:00:00Z"})",
       "missing field `message`"},
      {"client_list_update", "{}", "invalid type: map, expected a sequence"},
      {"unit_connected", R"({"client_id":"CLI-0a1b2c"})", "missing field `callsign`"},
      {"unit_connected", R"(["CLI-0a1b2c","P"])",
       "invalid type: sequence, expected struct variant ServerMessage::UnitConnected"},
      {"sync_delta", R"({"tracks":[],"removed_track_ids":["a",1],"recent_messages":[],"server_time":"2026-10-04T12:00:00Z"})",
       "invalid type: integer `1`, expected a string"},
      {"sync_delta", R"({"tracks":[],"removed_track_ids":[],"recent_messages":[],"removed_zone_ids":null,)"
                     R"("server_time":"2026-10-04T12:00:00Z"})",
       "invalid type: null, expected a sequence"},
      {"sync_delta", R"({"tracks":[],"removed_track_ids":[],"recent_messages":[],"zones":null,)"
                     R"("server_time":"2026-10-04T12:00:00Z"})",
       "invalid type: null, expected a sequence"},
      {"sync_delta", R"({"tracks":[],"removed_track_ids":[],"recent_messages":[]})", "missing field `server_time`"},
      {"sync_delta", R"({"tracks":[],"removed_track_ids":[],"recent_messages":[],"server_time":"2026-10-04T12:00:00Z x"})",
       "trailing input"},
      {"sync_delta", "1", "invalid type: integer `1`, expected struct variant ServerMessage::SyncDelta"},
      {"error", R"({"code":5,"message":"m"})", "invalid type: integer `5`, expected a string"},
      {"error", R"({"code":"E1"})", "missing field `message`"},
      {"error", R"("E1")", R"(invalid type: string "E1", expected struct variant ServerMessage::Error)"},
  };
  // Each case is tried in both orders against the same text, so a fault must be described alike
  // whether the payload is read in place or from the buffer.
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(frame(c.tag, c.payload)), c.message) << frame(c.tag, c.payload);
    EXPECT_EQ(message_of(frame_payload_first(c.tag, c.payload)), c.message) << frame_payload_first(c.tag, c.payload);
  }
}

TEST(ServerMessageJson, RecordArraysLongerThanTheirFieldsAreRefused) {
  // Read in place the surplus element is trailing text; buffered, the array
  // is too long.
  const std::string alert = R"(["A","info","t","m",null,"2026-10-04T12:00:00Z",1])";
  // These cases stand outside the table above because their text depends on the member order. An
  // alert has six fields, and the 1 at the end is a seventh element.
  EXPECT_EQ(message_of(frame("alert_broadcast", alert)), "trailing characters");
  EXPECT_EQ(message_of(frame_payload_first("alert_broadcast", alert)),
            "invalid length 7, expected 6 elements in sequence");
  const std::string bubble =
      R"(["B","n",{"shape":"circle","points":[]},"OSC",[],"op","2026-10-04T12:00:00Z",null])";
  // The bubble has seven fields, so the null at the end is the eighth element; being null does not
  // make it acceptable.
  EXPECT_EQ(message_of(frame("bubble_update", bubble)), "trailing characters");
  EXPECT_EQ(message_of(frame_payload_first("bubble_update", bubble)),
            "invalid length 8, expected 7 elements in sequence");
  // Without the surplus both read, and alike.
  auto a = decode_both("bubble_update", R"(["B","n",{"shape":"circle","points":[]},"OSC",["u"],"op","2026-10-04T12:00:00Z"])");
  ASSERT_TRUE(std::holds_alternative<S::BubbleUpdate>(a.kind));
  EXPECT_EQ(std::get<S::BubbleUpdate>(a.kind).bubble.unit_ids, (std::vector<std::string>{"u"}));
}

// Leaving the payload out is an error for each tag in the list. The object form names the missing
// member, while the array form reports how many elements it found.
TEST(ServerMessageJson, EveryTagNeedsItsPayload) {
  for (std::string_view tag : kServerMessageTags) {
    const std::string text = "{\"type\":\"" + std::string(tag) + "\"}";
    EXPECT_EQ(message_of(text), "missing field `payload`") << text;
    EXPECT_EQ(message_of("[\"" + std::string(tag) + "\"]"),
              "invalid length 1, expected adjacently tagged enum ServerMessage");
  }
}

TEST(ServerMessageJson, MalformedFramesGiveTheirError) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n\t", "EOF while parsing a value at line 2 column 1"},
      {"[]", "invalid length 0, expected adjacently tagged enum ServerMessage at line 1 column 2"},
      {R"([5,{}])", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
      {R"(["track_removed",{"track_id":"a"},1])", "trailing characters at line 1 column 35"},
      {R"("welcome")", R"(invalid type: string "welcome", expected adjacently tagged enum ServerMessage at line 1 column 9)"},
      {"42", "invalid type: integer `42`, expected adjacently tagged enum ServerMessage at line 1 column 2"},
      {R"({"type":"Welcome","payload":{}})", "unknown variant `Welcome`, expected " + kTags + " at line 1 column 17"},
      {R"({"type":"register","payload":{}})", "unknown variant `register`, expected " + kTags + " at line 1 column 18"},
      {R"({"payload":{}})", "missing field `type` at line 1 column 14"},
      {R"({"type":"error","type":"error","payload":{}})", "duplicate field `type` at line 1 column 23"},
      {R"({"type":"track_removed","payload":{"track_id":"a"}}x)", "trailing characters at line 1 column 52"},
      {R"({"type":"track_removed","payload":{"track_id":"a"}} {})", "trailing characters at line 1 column 53"},
      {R"({"type":"track_removed","payload":{"track_id":"a",}})", "trailing comma at line 1 column 51"},
      {R"({"type":"track_removed","payload":{"track_id" "a"}})", "expected `:` at line 1 column 47"},
      {R"({"type":"track_removed","payload":{"track_id":"a"})", "EOF while parsing an object at line 1 column 50"},
      {R"({"type":"track_removed","payload":{"track_id":"a\u00"}})", "invalid escape at line 1 column 53"},
      {R"({"type":"track_removed","payload":{"track_id":"a\u00)", "EOF while parsing a string at line 1 column 52"},
  };
  // Uses the full text with line and column, unlike the payload tables, since each frame here is
  // written out in one fixed order.
  for (const auto& [text, error] : cases) EXPECT_EQ(error_of(text), error) << text;
}

TEST(ServerMessageJson, NothingOfAFailedMessageIsKept) {
  // The first bad identifier fails the whole message, in either order.
  const std::string payload =
      R"({"tracks":[],"removed_track_ids":["a","b",3],"recent_messages":[],"server_time":"2026-10-04T12:00:00Z"})";
  // By the time the 3 is refused, "a" and "b" have already been accepted. The result must then
  // hold an error and no message with two identifiers in it.
  EXPECT_FALSE(decode_server_message(frame("sync_delta", payload)).has_value());
  EXPECT_FALSE(decode_server_message(frame_payload_first("sync_delta", payload)).has_value());
}

// What a frame reads to: the message written back (numbers in their
// shortest round-trip form, so two doubles are written alike only when their
// bits are the same), or the error with its position and kind. The short
// roads are the program's own entry; the general road is forced on a reader.
std::string outcome(std::string_view text, bool general_roads) {
  // Adds the category to the text, so two roads that agree on wording and position but class the
  // fault differently still compare as different.
  auto error_text = [](const json::JsonReadError& e) {
    return "error " + e.display() + (e.category == json::ErrorCategory::syntax ? " (syntax)" : " (data)");
  };
  if (!general_roads) {
    auto m = decode_server_message(text);
    return m ? "ok " + write(*m) : error_text(m.error());
  }
  json::TextReader r(text);
  // Has to come before the read, as it changes the way this reader goes through the text.
  r.take_general_roads();
  auto m = read_server_message(r);
  if (!m) return error_text(m.error());
  // Reading a message stops at the end of its value. The end is checked separately here because
  // the ordinary entry also refuses text after the frame; without this line the two outcomes would
  // differ for such input.
  if (auto e = r.expect_end(); !e.ok()) return error_text(e.error());
  return "ok " + write(*m);
}

// The values are pasted in raw, so a case can put any text in the place of a number. The timestamp
// brings its own quotes for the same reason. Note that the longitude is the last parameter, though
// it is written second.
std::string position(std::string_view latitude, std::string_view timestamp = R"("2026-10-04T12:00:00Z")",
                     std::string_view longitude = "-4.5") {
  return R"({"latitude":)" + std::string(latitude) + R"(,"longitude":)" + std::string(longitude) +
         R"(,"speed_knots":9.5,"timestamp":)" + std::string(timestamp) + "}";
}

// A track payload holding `p` as its position and twice in its trail, and
// `more` among its members.
std::string track(std::string_view p, std::string_view more = "") {
  // With the same position in three places, it is read both as a member and as a list element.
  // `more` must start with a comma. As the track already has an mmsi, passing ,"mmsi":1 makes a
  // duplicate.
  return R"({"id":"AIS-227000001","track_type":"ais","classification":"friendly","label":"Navire 1",)"
         R"("mmsi":227000001,"position":)" + std::string(p) + R"(,"trail":[)" + std::string(p) + "," +
         std::string(p) + R"(],"source_id":"srv")" + std::string(more) + R"(,"updated_at":"2026-10-04T12:00:00Z"})";
}

// Holds only whether the payload should read, not the message or error text, since the general
// road supplies that for the comparison.
struct RoadCase {
  std::string payload;  // of a track_update
  bool reads;
};

std::vector<RoadCase> road_cases() {
  std::vector<RoadCase> cases;
  // Values at the edges of what a double and a 64-bit integer hold. 18446744073709551616 is one
  // more than the largest unsigned 64-bit integer and still reads, as does 1e-400, which is too
  // small for a double; 1e309 is too large and is refused. The numbers stand in for a latitude,
  // but its range is not checked, so 1e22 reads too.
  const std::pair<const char*, bool> numbers[] = {
      {"0", true}, {"-0", true}, {"-0.0", true}, {"0e-99999", true}, {"43.0123", true}, {"-4.98765", true},
      {"43.489900000000006", true}, {"0.30000000000000004", true}, {"1.2345678901234567890123", true},
      {"9007199254740993", true}, {"18446744073709551615", true}, {"18446744073709551616", true},
      {"-9223372036854775808", true}, {"-9223372036854775809", true}, {"123456789012345678901234567890", true},
      {"1e22", true}, {"1e23", true}, {"9007199254740993e-22", true}, {"5e-324", true},
      {"2.4703282292062328e-324", true}, {"2.2250738585072011e-308", true}, {"1.7976931348623157e308", true},
      {"1e-400", true}, {"1e309", false}, {"-1e400", false}, {"01", false}, {"1.", false}, {"-", false},
      {"1e+", false}, {"1.e5", false}, {"\"43.5\"", false}, {"null", false}, {"4 3", false},
  };
  // Each number becomes the latitude, with the default timestamp and longitude, so it alone
  // decides the result.
  for (const auto& [n, reads] : numbers) cases.push_back({track(position(n)), reads});
  const std::pair<const char*, bool> dates[] = {
      {"2026-10-04T12:00:00.5Z", true}, {"2026-10-04T12:00:00.123456789Z", true},
      {"2026-10-04T12:00:00.1234567891Z", true}, {"2024-02-29T23:59:59.999999999Z", true},
      {"2016-12-31T23:59:60Z", true}, {"0000-01-01T00:00:00Z", true}, {"9999-12-31T23:59:59Z", true},
      {"+262142-12-31T23:59:59Z", true}, {"-262143-01-01T00:00:00Z", true}, {"1969-12-31T23:59:59.9z", true},
      {"2026-10-04t12:00:00Z", true}, {"2026-10-04 14:00:00+02:00", true}, {"2026-10-04T12:00:00 UTC", true},
      {"2026-10-04T12:00:00\\u005a", true}, {"2026-02-29T12:00:00Z", false}, {"2026-10-04T24:00:00Z", false},
      {"+262143-01-01T00:00:00Z", false}, {"2026-10-04T12:00:00", false}, {"2026-10-04T12:00:00Z x", false},
      {"04/10/2026", false}, {"2026-10-04T12:00:00.Z", false}, {"2026-13-01T00:00:00Z", false}, {"", false},
      {"2026-10-04T12:00:00Z\"", false}, {"2026-10-04T12:00:00.5Z\\n", true}, {"2026-10-04T12:00:00.5Z\\u0041", false},
  };
  // The quotes are added here, so the date that ends in a quote of its own closes the string early
  // and leaves a second quote behind, which is a syntax error in the frame.
  for (const auto& [d, reads] : dates) cases.push_back({track(position("43.5", "\"" + std::string(d) + "\"")), reads});
  const std::pair<std::string, bool> members[] = {
      // order, absent optional members, unknown members near the known names
      {R"({"timestamp":"2026-10-04T12:00:00Z","longitude":-4.5,"latitude":43.5})", true},
      {R"({"latitude":43.5,"heading_deg":90,"longitude":-4.5,"altitude_m":3,"timestamp":"2026-10-04T12:00:00Z"})", true},
      {R"({"lat":1,"latitudes":2,"Latitude":3,"latitude":43.5,"longitude":-4.5,"timestamp":"2026-10-04T12:00:00Z"})", true},
      {R"({"latitude":43.5,"longitude":-4.5,"timestamp":"2026-10-04T12:00:00Z","latitude_":{"a":[1,{"b":"\u00e9"}]}})", true},
      {R"({ "latitude" : 43.5 , "longitude"	:-4.5,
            "timestamp":"2026-10-04T12:00:00Z" })", true},
      // escapes and unicode in names
      {R"({"l\u0061titude":43.5,"longitude":-4.5,"timestamp":"2026-10-04T12:00:00Z"})", true},
      {R"({"latitude\u0000":1,"latitude":43.5,"longitude":-4.5,"timestamp":"2026-10-04T12:00:00Z"})", true},
      {"{\"latitud\xc3\xa9\":1,\"latitude\":43.5,\"longitude\":-4.5,\"timestamp\":\"2026-10-04T12:00:00Z\"}", true},
      // repeated members, also through an escape
      {R"({"latitude":43.5,"longitude":-4.5,"latitude":43.5,"timestamp":"2026-10-04T12:00:00Z"})", false},
      {R"({"latitude":43.5,"longitude":-4.5,"l\u0061titude":43.5,"timestamp":"2026-10-04T12:00:00Z"})", false},
      {R"({"lat":1,"lat":2,"latitude":43.5,"longitude":-4.5,"timestamp":"2026-10-04T12:00:00Z"})", true},
      // missing members, array forms
      {R"({"longitude":-4.5,"timestamp":"2026-10-04T12:00:00Z"})", false},
      {R"({"latitude":43.5,"longitude":-4.5})", false},
      {R"([43.5,-4.5,null,9.5,null,null,"2026-10-04T12:00:00Z"])", true},
      {R"([43.5,-4.5,null,9.5,null,null])", false},
      {R"([43.5,-4.5,null,9.5,null,null,"2026-10-04T12:00:00Z",1])", false},
      // syntax inside the members
      {R"({"latitude" 43.5,"longitude":-4.5,"timestamp":"2026-10-04T12:00:00Z"})", false},
      {R"({"latitude":43.5 "longitude":-4.5,"timestamp":"2026-10-04T12:00:00Z"})", false},
      {R"({"latitude":43.5,"longitude":-4.5,"timestamp":"2026-10-04T12:00:00Z",})", false},
      {R"({latitude:43.5})", false},
      {R"({"latitude":43.5,"longitude":-4.5,"timestamp":"2026-10-04T12:00:00Z\x"})", false},
      {"{\"lati\ttude\":43.5}", false},
      {"{\"latitude\xff\":43.5}", false},
      {R"({"latitude\ud800":43.5})", false},
      {R"({"latitude":43.5,"longitude":-4.5,"timestamp":"2026-10-04T12:00:00Z","x":)" + std::string(100, '[') +
           std::string(100, ']') + "}",
       true},
  };
  // These texts already are complete positions, so they go straight into the track without passing
  // through `position`.
  for (const auto& [p, reads] : members) cases.push_back({track(p), reads});
  // The track's own members
  const std::pair<std::string, bool> tracks[] = {
      {track(position("43.5"), R"(,"mmsi":1)"), false},
      {track(position("43.5"), R"(,"nationality":"FR","remarks":"\"x\" \ud83d\ude00","vessel_type":null)"), true},
      {R"({"id":"T","track_type":"manual","classification":"friendly","label":"x","position":)" + position("1") +
           R"(,"source_id":"s","updated_at":"2026-10-04T12:00:00Z","mmsi":-1})",
       false},
      {R"({"id":"T","track_type":"Manual","classification":"friendly","label":"x","position":)" + position("1") +
           R"(,"source_id":"s","updated_at":"2026-10-04T12:00:00Z"})",
       false},
      {R"({"id":"T","track_type":{"manual":null},"classification":"friendly","label":"x","position":)" + position("1") +
           R"(,"source_id":"s","updated_at":"2026-10-04T12:00:00Z","mmsi":4294967295})",
       true},
      {R"({"id":"T","track_type":"manual","classification":"friendly","label":"x","position":)" + position("1") +
           R"(,"source_id":"s","updated_at":"2026-10-04T12:00:00Z","mmsi":2.27e8})",
       false},
      {R"(["T","manual","friendly","x",null,4294967296,null,)" + position("1") +
           R"(,[],null,null,null,"s",null,null,[],"2026-10-04T12:00:00Z"])",
       false},
      {R"(["T","manual","friendly","x",null,227000000,null,)" + position("1") +
           R"(,[],null,null,null,"s",null,null,[],"2026-10-04T12:00:00Z"])",
       true},
  };
  // The mmsi has to be an integer that fits 32 unsigned bits: 4294967295 reads and 4294967296 does
  // not, nor does -1, nor 2.27e8, although that is a whole number. The track type is matched by
  // exact case, so Manual is refused, while the object form {"manual":null} reads.
  for (const auto& [t, reads] : tracks) cases.push_back({t, reads});
  return cases;
}

// The general road serves as the reference: for each case both ways must give the same message
// text, or the same error, position and category.
TEST(ServerMessageJson, TheShortRoadsReadWhatTheGeneralRoadReads) {
  for (const RoadCase& c : road_cases()) {
    // The payload-first frame matters as much as the other, since there the values pass through
    // the buffer before they become a track.
    for (const std::string& text : {frame("track_update", c.payload), frame_payload_first("track_update", c.payload)}) {
      const std::string short_roads = outcome(text, false);
      EXPECT_EQ(short_roads, outcome(text, true)) << text;
      // Agreement alone would also hold if both roads refused a good payload or accepted a bad
      // one; this compares the outcome with the case's own expectation.
      EXPECT_EQ(short_roads.starts_with("ok "), c.reads) << text << "\n" << short_roads;
    }
  }
  // A sync_state of several tracks cut at every byte: each end of the text
  // is found at the same place on both roads.
  const std::string state = frame(
      "sync_state", R"({"tracks":[)" + track(position("43.489900000000006", R"("2026-10-04T12:00:00.25Z")")) + "," +
                        track(position("-0.0")) + R"(],"clients":[],"recent_messages":[],"server_time":"2026-10-04T12:00:00Z"})");
  // Makes sure that the whole text reads. If it held a fault of its own, the longer cuts would all
  // stop at that fault and would no longer test the ends beyond it.
  ASSERT_TRUE(outcome(state, false).starts_with("ok ")) << outcome(state, false);
  // Runs from the empty text up to one byte short of the whole, so the cuts fall inside names,
  // numbers, dates and the punctuation between them.
  for (size_t cut = 0; cut < state.size(); ++cut) {
    // The view ends in the middle of a longer buffer with no terminator. A road that looked past
    // its end would see the rest of the frame there and could give a different outcome.
    const std::string_view part(state.data(), cut);
    // Stops at the first cut that differs, as the cuts after it would likely repeat the same
    // difference.
    ASSERT_EQ(outcome(part, false), outcome(part, true)) << part;
  }
}

}  // namespace
}  // namespace brelmor::client::sync
