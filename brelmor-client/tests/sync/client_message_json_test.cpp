/*
 * Checks the JSON form of client messages from both ends: the exact text written, the forms that
 * are read, and the error a malformed text gives. Helpers turn one written text into its
 * payload-first and array forms, so that the same message passes through the in-place reading and
 * through the reading of a payload held as a value tree. Later tests cover the nesting limit, the
 * refusal of tracks with non-finite coordinates, and the way through the outbox. Several tests
 * address kinds by number, so the tag table and the message variant must keep the same order.
 */
#include "brelmor/client/sync/client_message_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brelmor/client/store/outbox.h"
#include "brelmor/core/json/buffered_value.h"
#include "store/store_fixture.h"
#include "sync/message_generator.h"

namespace brelmor::client::sync {
namespace {

using M = ClientMessage;
using model::Position;
using model::Track;

// The day is fixed because the golden texts spell it out. The result is dereferenced unchecked, so
// pass only times that exist. Fractions are written in groups of three digits: 500'000'000
// nanoseconds give .500, 1000 give .000001, 1 gives .000000001, and 0 gives no fraction.
DateTime at(unsigned hour, unsigned minute, unsigned second, uint32_t nanos = 0) {
  return *DateTime::from_civil({2026, 3, 1, hour, minute, second, nanos});
}

// Starts from an empty string because write_client_message appends to its buffer. No check on
// coordinates is made here; the tests of refused tracks call client_message_to_json or
// encode_client_message.
std::string write(const ClientMessage& m) {
  std::string out;
  write_client_message(out, m);
  return out;
}

// {"type":T,"payload":P} as the writer gives it → {"payload":P,"type":T}.
std::string payload_first(const std::string& written) {
  const std::string head = "{\"type\":";
  // The first match belongs to the outer envelope, because the tag stands in front of it and the
  // envelopes nested in a batch lie further right. In
  // {"type":"track_delete","payload":{"track_id":"a"}} the comma is at index 22.
  const size_t comma = written.find(",\"payload\":");
  EXPECT_EQ(written.rfind(head, 0), 0u);
  // A text without a payload, such as request_sync, fails here, so callers leave that kind out.
  EXPECT_NE(comma, std::string::npos) << written;
  std::string tag = written.substr(head.size(), comma - head.size());
  // The 11 steps over the comma, the quoted name and the colon; the 12 also drops the envelope's
  // closing brace. With the comma at 22 in a text of 50 characters, the payload starts at 33 and
  // has 50 - 22 - 12 = 16 characters.
  std::string payload = written.substr(comma + 11, written.size() - comma - 12);
  return "{\"payload\":" + payload + ",\"type\":" + tag + "}";
}

// The same message as [T,P].
std::string array_form(const std::string& written) {
  // The result of the search is used unchecked, so the text must have a payload member. The 8
  // below is the length of the opening brace, the quoted type and the colon, which payload_first
  // takes from `head`.
  const size_t comma = written.find(",\"payload\":");
  std::string tag = written.substr(8, comma - 8);
  std::string payload = written.substr(comma + 11, written.size() - comma - 12);
  return "[" + tag + "," + payload + "]";
}

// Gives the error with its line and column, or an empty string when the text was read.
std::string error_of(std::string_view text) {
  auto r = read_client_message_text(text);
  return r ? std::string() : r.error().display();
}

// Leaves the position out, so that one expected text can serve both member orders, whose errors
// fall at different columns. An empty string again means that the text was read.
std::string message_of(std::string_view text) {
  auto r = read_client_message_text(text);
  return r ? std::string() : r.error().message;
}

// Fills optional members that bare_track leaves unset, so the two golden texts show a track with
// and without them.
Track full_track() {
  Track t;
  t.id = "OWN-CLI-0a1b2c";
  t.track_type = model::TrackKind::ownship;
  t.classification = model::Affiliation::friendly;
  t.label = "Patrouilleur";
  t.callsign = "FAKB";
  t.mmsi = 227006760;
  t.vessel_type = "Patrol";
  // The values run latitude, longitude, altitude, speed, course, heading, time. The altitude is
  // unset, and the golden text has no altitude_m member for it, not a null one.
  t.position = Position{48.38, -4.49, std::nullopt, 12.5, 270.0, 268.0, at(8, 30, 0)};
  t.trail = {Position{48.37, -4.5, std::nullopt, std::nullopt, std::nullopt, std::nullopt, at(8, 29, 0)}};
  t.remarks = "Écho radar";
  t.stanag1166 = "FRA";
  t.nationality = "FR";
  t.source_id = "CLI-0a1b2c";
  t.modified_by = "op1";
  t.created_by = "op1";
  t.photos = {model::TrackPhoto{"P1", "op1", at(8, 31, 0, 500'000'000)}};
  t.updated_at = at(8, 30, 0, 250'000'000);
  return t;
}

// In the golden text the whole latitude 5 becomes 5.0 and the longitude -0.000001 becomes -1e-6.
// The trail, though empty, is written as [], while photos and remarks, also not set here, have no
// member. The manual type and unknown classification come from the defaults of Track.
Track bare_track() {
  Track t;
  t.id = "T-1";
  t.label = "Contact";
  t.position = Position{5, -0.000001, std::nullopt, std::nullopt, std::nullopt, std::nullopt, at(12, 0, 0)};
  t.source_id = "CLI-0a1b2c";
  t.updated_at = at(12, 0, 0, 1000);
  return t;
}

// Texts are compared character for character, so the order of members is fixed too. Moving a
// member in the writer breaks this test, even though the readers also take members in other
// orders.
TEST(ClientMessageJson, GoldenEncodingOfEveryKind) {
  // The zone type and the color are not set below, yet the golden text has "surveillance" and
  // "#EF4444". They come from the defaults of the type, and a changed default changes the text.
  model::TacticalZone zone;
  zone.id = "ZN-1";
  zone.name = "Chenal";
  zone.shape = model::ZoneShape::rectangle;
  zone.min_lat = 48.0;
  zone.min_lon = -5.0;
  zone.max_lat = 48.5;
  zone.max_lon = -4.0;
  // A point holds longitude first and latitude second, the reverse of Position: {-5.0, 48.0}
  // repeats min_lon and min_lat.
  zone.points = {{-5.0, 48.0}, {-4.0, 48.5}};
  zone.remarks = "Accès restreint";
  zone.created_at = at(8, 30, 0);

  model::ChatMessage chat;
  chat.id = "MSG-1";
  chat.sender_id = "CLI-0a1b2c";
  chat.sender_callsign = "PATROL 1";
  chat.channel = "GENERAL";
  chat.text = "Cap au \"nord\"\n\x01/\\";
  chat.position_ref = Position{48.5, -4.0, 3.0, std::nullopt, std::nullopt, std::nullopt, at(8, 0, 0)};
  chat.priority = model::ChatPriority::flash;
  chat.created_at = at(8, 30, 0);

  // Unset members come in two forms: token, battery_percent and since are written as null, while
  // Position and Track leave the member out. The viewport rows fix the number format: 1e15 is
  // written in full as 1000000000000000.0 but 1e16 as 1e+16, 0.00000015 becomes 1.5e-7, negative
  // zero keeps its sign, and NaN becomes null.
  const std::pair<ClientMessage, std::string> cases[] = {
      {{M::Register{"CLI-0a1b2c", "PATROL 1", std::nullopt}},
       R"({"type":"register","payload":{"client_id":"CLI-0a1b2c","callsign":"PATROL 1","token":null}})"},
      {{M::Register{"CLI-0a1b2c", "PATROL 1", "jeton"}},
       R"({"type":"register","payload":{"client_id":"CLI-0a1b2c","callsign":"PATROL 1","token":"jeton"}})"},
      {{M::Heartbeat{"CLI-0a1b2c", std::nullopt, true, false, std::nullopt}},
       R"({"type":"heartbeat","payload":{"client_id":"CLI-0a1b2c","battery_percent":null,"gps_fix":true,)"
       R"("ais_active":false,"position":null}})"},
      {{M::Heartbeat{"CLI-0a1b2c", 255, false, true,
                     Position{48.38, -4.49, std::nullopt, 12.5, std::nullopt, std::nullopt,
                              at(8, 30, 0, 250'000'000)}}},
       R"({"type":"heartbeat","payload":{"client_id":"CLI-0a1b2c","battery_percent":255,"gps_fix":false,)"
       R"("ais_active":true,"position":{"latitude":48.38,"longitude":-4.49,"speed_knots":12.5,)"
       R"("timestamp":"2026-03-01T08:30:00.250Z"}}})"},
      {{M::TrackUpsert{bare_track()}},
       R"({"type":"track_upsert","payload":{"id":"T-1","track_type":"manual","classification":"unknown",)"
       R"("label":"Contact","position":{"latitude":5.0,"longitude":-1e-6,"timestamp":"2026-03-01T12:00:00Z"},)"
       R"("trail":[],"source_id":"CLI-0a1b2c","updated_at":"2026-03-01T12:00:00.000001Z"}})"},
      {{M::TrackUpsert{full_track()}},
       R"({"type":"track_upsert","payload":{"id":"OWN-CLI-0a1b2c","track_type":"ownship",)"
       R"("classification":"friendly","label":"Patrouilleur","callsign":"FAKB","mmsi":227006760,)"
       R"("vessel_type":"Patrol","position":{"latitude":48.38,"longitude":-4.49,"speed_knots":12.5,)"
       R"("course_deg":270.0,"heading_deg":268.0,"timestamp":"2026-03-01T08:30:00Z"},)"
       R"("trail":[{"latitude":48.37,"longitude":-4.5,"timestamp":"2026-03-01T08:29:00Z"}],)"
       R"("remarks":"Écho radar","stanag1166":"FRA","nationality":"FR","source_id":"CLI-0a1b2c",)"
       R"("modified_by":"op1","created_by":"op1",)"
       R"("photos":[{"id":"P1","taken_by":"op1","taken_at":"2026-03-01T08:31:00.500Z"}],)"
       R"("updated_at":"2026-03-01T08:30:00.250Z"}})"},
      {{M::TrackDelete{"AIS-227006760"}}, R"({"type":"track_delete","payload":{"track_id":"AIS-227006760"}})"},
      {{M::ZoneUpsert{zone}},
       R"({"type":"zone_upsert","payload":{"id":"ZN-1","name":"Chenal","zone_type":"surveillance",)"
       R"("shape":"rectangle","color":"#EF4444","min_lat":48.0,"min_lon":-5.0,"max_lat":48.5,"max_lon":-4.0,)"
       R"("points":[[-5.0,48.0],[-4.0,48.5]],"remarks":"Accès restreint","created_at":"2026-03-01T08:30:00Z"}})"},
      {{M::ZoneDelete{"ZN-1"}}, R"({"type":"zone_delete","payload":{"zone_id":"ZN-1"}})"},
      {{M::SendChat{chat}},
       R"({"type":"send_chat","payload":{"id":"MSG-1","sender_id":"CLI-0a1b2c","sender_callsign":"PATROL 1",)"
       R"("channel":"GENERAL","text":"Cap au \"nord\"\n\u0001/\\",)"
       R"("position_ref":{"latitude":48.5,"longitude":-4.0,"altitude_m":3.0,"timestamp":"2026-03-01T08:00:00Z"},)"
       R"("priority":"flash","created_at":"2026-03-01T08:30:00Z"}})"},
      {{M::RequestSync{}}, R"({"type":"request_sync"})"},
      {{M::SetViewport{45, 1e16, 0.000001, 123.456}},
       R"({"type":"set_viewport","payload":{"min_lat":45.0,"min_lon":1e+16,"max_lat":1e-6,"max_lon":123.456}})"},
      {{M::SetViewport{std::numeric_limits<double>::quiet_NaN(), -0.0, 1e15, 0.00000015}},
       R"({"type":"set_viewport","payload":{"min_lat":null,"min_lon":-0.0,"max_lat":1000000000000000.0,)"
       R"("max_lon":1.5e-7}})"},
      {{M::SyncSince{std::nullopt}}, R"({"type":"sync_since","payload":{"since":null}})"},
      {{M::SyncSince{at(12, 0, 0)}}, R"({"type":"sync_since","payload":{"since":"2026-03-01T12:00:00Z"}})"},
      {{M::SyncSince{at(12, 0, 0, 1000)}},
       R"({"type":"sync_since","payload":{"since":"2026-03-01T12:00:00.000001Z"}})"},
      {{M::SyncSince{at(12, 0, 0, 1)}},
       R"({"type":"sync_since","payload":{"since":"2026-03-01T12:00:00.000000001Z"}})"},
      {{M::OfflineBatch{}}, R"({"type":"offline_batch","payload":{"ops":[]}})"},
      {{M::OfflineBatch{{{M::TrackDelete{"T-1"}}, {M::RequestSync{}}, {M::OfflineBatch{}}}}},
       R"({"type":"offline_batch","payload":{"ops":[{"type":"track_delete","payload":{"track_id":"T-1"}},)"
       R"({"type":"request_sync"},{"type":"offline_batch","payload":{"ops":[]}}]}})"},
  };
  // Only texts are compared, without reading them back. The viewport row with NaN could not pass
  // that way, because the reader refuses null for min_lat.
  for (const auto& [message, text] : cases) {
    EXPECT_EQ(write(message), text);
    // Where it does not refuse the message, this call must give the same text as the bare writer.
    // The viewport with NaN passes, since the refusal concerns the coordinates of tracks.
    auto json = client_message_to_json(message);
    ASSERT_TRUE(json.has_value()) << text;
    EXPECT_EQ(*json, text);
  }
  // Two braces, the quoted name of 6 characters, the colon and the quoted tag of 14 make 23, which
  // leaves no room for a payload member.
  EXPECT_EQ(write({M::RequestSync{}}).size(), 23u);
}

TEST(ClientMessageJson, WriterAppendsToWhatTheBufferHolds) {
  std::string out = "[";
  write_client_message(out, {M::TrackDelete{"a"}});
  // The writer adds no separator and leaves earlier bytes alone, so commas and brackets are up to
  // the caller. The expected text ends without the closing bracket for that reason.
  out += ',';
  write_client_message(out, {M::RequestSync{}});
  EXPECT_EQ(out, R"([{"type":"track_delete","payload":{"track_id":"a"}},{"type":"request_sync"})");
}

TEST(ClientMessageJson, GeneratedMessagesReadBackInEveryForm) {
  for (uint32_t seed = 0; seed < 40; ++seed) {
    testing::MessageGenerator gen(seed);
    for (size_t kind = 0; kind < kClientMessageTags.size(); ++kind) {
      ClientMessage m = gen.client_message(kind);
      // Generator, tag table and variant must agree on the numbering; otherwise the skip of kind 7
      // below would leave out some other message.
      ASSERT_EQ(m.index(), kind);
      const std::string text = write(m);
      SCOPED_TRACE(text);

      auto again = read_client_message_text(text);
      ASSERT_TRUE(again.has_value()) << again.error().display();
      EXPECT_EQ(*again, m);
      // Writing the message again catches what a comparison of messages could let pass, such as
      // the sign of a zero.
      EXPECT_EQ(write(*again), text);

      // This also leaves out the array and tree readings below for request_sync. RequestSyncForms
      // reads its payload-first and array forms from literal texts.
      if (kind == 7) continue;  // no payload member to move
      auto buffered = read_client_message_text(payload_first(text));
      ASSERT_TRUE(buffered.has_value()) << buffered.error().display();
      EXPECT_EQ(*buffered, m);

      auto array = read_client_message_text(array_form(text));
      ASSERT_TRUE(array.has_value()) << array.error().display();
      EXPECT_EQ(*array, m);

      // A batch held as a buffered value reads its elements from the tree.
      auto tree = json::parse_buffered(text);
      ASSERT_TRUE(tree.has_value());
      auto content = read_client_message_content(std::move(*tree));
      ASSERT_TRUE(content.has_value()) << content.error().display();
      EXPECT_EQ(*content, m);
    }
  }
}

TEST(ClientMessageJson, PayloadReadersServeEachKindDirectly) {
  testing::MessageGenerator gen(7);
  for (size_t kind = 0; kind < kClientMessageTags.size(); ++kind) {
    if (kind == 7) continue;
    ClientMessage m = gen.client_message(kind);
    const std::string text = write(m);
    const size_t comma = text.find(",\"payload\":");
    // Same cut as in payload_first. A bare payload does not say which kind it belongs to, so the
    // kind number has to be handed to the readers.
    const std::string payload = text.substr(comma + 11, text.size() - comma - 12);
    json::TextReader r(payload);
    auto in_place = read_client_message_payload_stream(kind, r);
    ASSERT_TRUE(in_place.has_value()) << in_place.error().display();
    EXPECT_EQ(*in_place, m);
    // A reading that stopped early could still give the right message, so the reader must also
    // have reached the end of the payload.
    EXPECT_TRUE(r.expect_end().ok());
    auto tree = json::parse_buffered(payload);
    ASSERT_TRUE(tree.has_value());
    auto buffered = read_client_message_payload_content(kind, std::move(*tree));
    ASSERT_TRUE(buffered.has_value()) << buffered.error().display();
    EXPECT_EQ(*buffered, m);
  }
  // Kind 7 was skipped above because its written form has no payload to cut out. Its payload
  // reader still exists and takes null.
  json::TextReader r("null");
  auto unit = read_client_message_payload_stream(7, r);
  ASSERT_TRUE(unit.has_value());
  EXPECT_EQ(*unit, ClientMessage{M::RequestSync{}});
  // A default-constructed value is accepted as the absent payload. An empty map is not: {} as a
  // payload is an error even for a kind that has no members.
  auto unit_content = read_client_message_payload_content(7, json::BufferedValue{});
  ASSERT_TRUE(unit_content.has_value());
  auto map_content = read_client_message_payload_content(7, *json::parse_buffered("{}"));
  ASSERT_FALSE(map_content.has_value());
  EXPECT_EQ(map_content.error().display(), "invalid type: map, expected unit variant ClientMessage::RequestSync");
}

TEST(ClientMessageJson, RequestSyncForms) {
  const ClientMessage want{M::RequestSync{}};
  // A missing payload and a null one give the same message. The last text puts blanks, tabs and
  // line ends before, inside and behind the envelope, and none of them may matter.
  for (std::string_view text : {R"({"type":"request_sync"})", R"({"type":"request_sync","payload":null})",
                                R"({"payload":null,"type":"request_sync"})", R"(["request_sync",null])",
                                R"({"type":{"request_sync":null}})", " \t\r\n{ \"type\" : \"request_sync\" } \n"}) {
    auto m = read_client_message_text(text);
    ASSERT_TRUE(m.has_value()) << text << ": " << m.error().display();
    EXPECT_EQ(*m, want);
  }
}

TEST(ClientMessageJson, AbsentAndNullOptionalMembersGiveNone) {
  // These texts leave the optional members out altogether; the heartbeat in the next test has a
  // position that is null. Required members get no such default: a heartbeat without gps_fix is an
  // error.
  auto reg = read_client_message_text(R"({"type":"register","payload":{"client_id":"c","callsign":"k"}})");
  ASSERT_TRUE(reg.has_value());
  EXPECT_EQ(*reg, (ClientMessage{M::Register{"c", "k", std::nullopt}}));
  auto hb = read_client_message_text(R"({"type":"heartbeat","payload":{"gps_fix":false,"client_id":"c",)"
                                     R"("ais_active":true}})");
  ASSERT_TRUE(hb.has_value());
  EXPECT_EQ(*hb, (ClientMessage{M::Heartbeat{"c", std::nullopt, false, true, std::nullopt}}));
  auto since = read_client_message_text(R"({"type":"sync_since","payload":{}})");
  ASSERT_TRUE(since.has_value());
  EXPECT_EQ(*since, (ClientMessage{M::SyncSince{std::nullopt}}));
}

TEST(ClientMessageJson, ValuesThatReadAsTheirKind) {
  // Members are matched by name, not by place, and whole numbers are taken as doubles: max_lon
  // comes first in the text and fills the last field with -1.0, and 1E2 becomes 100.0 in min_lon.
  auto vp = read_client_message_text(
      R"({"type":"set_viewport","payload":{"max_lon":-1,"min_lat":45,"min_lon":1E2,"max_lat":-0}})");
  ASSERT_TRUE(vp.has_value()) << vp.error().display();
  EXPECT_EQ(*vp, (ClientMessage{M::SetViewport{45.0, 100.0, 0.0, -1.0}}));

  // The offset is applied on reading: 14:00 at +02:00 is the same instant as 12:00 UTC, which the
  // comparison expects.
  auto since = read_client_message_text(R"({"type":"sync_since","payload":{"since":"2026-10-04T14:00:00+02:00"}})");
  ASSERT_TRUE(since.has_value());
  EXPECT_EQ(*since, (ClientMessage{M::SyncSince{*DateTime::from_civil({2026, 10, 4, 12, 0, 0, 0})}}));

  auto hb = read_client_message_text(
      R"({"type":"heartbeat","payload":{"client_id":"\u00e9\ud83d\udea2","battery_percent":0,"gps_fix":true,)"
      R"("ais_active":false,"position":null}})");
  ASSERT_TRUE(hb.has_value());
  EXPECT_EQ(*hb, (ClientMessage{M::Heartbeat{"é🚢", 0, true, false, std::nullopt}}));
}

TEST(ClientMessageJson, OtherMembersAreSkippedWhereverTheyStand) {
  const ClientMessage want{M::TrackDelete{"T-1"}};
  // Unknown members stand before, between and behind the known ones, in the envelope and in the
  // payload. In the last text a track_id sits inside the unknown `note`; it must be neither taken
  // as the real one nor counted as a duplicate or a wrong type.
  for (std::string_view text :
       {R"({"x":[1,{"y":null}],"type":"track_delete","z":{},"payload":{"track_id":"T-1"},"w":"q"})",
        R"({"payload":{"track_id":"T-1","extra":[[]]},"between":true,"type":"track_delete","after":-1.5})",
        R"({"type":"track_delete","payload":{"note":{"track_id":5},"track_id":"T-1"}})"}) {
    auto m = read_client_message_text(text);
    ASSERT_TRUE(m.has_value()) << text << ": " << m.error().display();
    EXPECT_EQ(*m, want);
  }
}

TEST(ClientMessageJson, BatchesKeepTheirOrderAndNest) {
  // The four elements use three envelope forms, and their ids run b, c, a around a nested batch,
  // so a reader that sorted, flattened or regrouped the elements would be noticed.
  const std::string text =
      R"({"type":"offline_batch","payload":{"ops":[)"
      R"({"payload":{"track_id":"b"},"type":"track_delete"},)"
      R"(["track_delete",{"track_id":"c"}],)"
      R"({"type":"offline_batch","payload":{"ops":[{"type":"request_sync"}]}},)"
      R"({"type":"track_delete","payload":{"track_id":"a"}}]}})";
  const ClientMessage want{M::OfflineBatch{{{M::TrackDelete{"b"}},
                                            {M::TrackDelete{"c"}},
                                            {M::OfflineBatch{{{M::RequestSync{}}}}},
                                            {M::TrackDelete{"a"}}}}};
  auto in_place = read_client_message_text(text);
  ASSERT_TRUE(in_place.has_value()) << in_place.error().display();
  EXPECT_EQ(*in_place, want);
  // With the payload in front, the type is not known while `ops` is read, so the whole array is
  // held as a tree and its elements take the path of read_client_message_content.
  auto buffered = read_client_message_text(payload_first(text));
  ASSERT_TRUE(buffered.has_value()) << buffered.error().display();
  EXPECT_EQ(*buffered, want);

  // Inside a buffered batch the tag is read by the buffered value's rules,
  // which also take the {"name":{}} form.
  auto loose = read_client_message_text(R"({"payload":{"ops":[{"type":{"request_sync":{}}}]},"type":"offline_batch"})");
  ASSERT_TRUE(loose.has_value()) << loose.error().display();
  EXPECT_EQ(*loose, (ClientMessage{M::OfflineBatch{{{M::RequestSync{}}}}}));
}

// A payload error reads the same, bar its position, in both member orders.
struct PayloadCase {
  std::string_view tag;
  // Raw JSON spliced into the envelope as it is, so a string payload needs its own quotes, while
  // the tag gets its quotes in the loop.
  std::string_view payload;
  std::string_view message;
};

// The wording depends on the stage that fails. For battery_percent, 256 and -1 are integers out of
// range and give an invalid value, whereas 1.0 and 1e2 are floating point and give an invalid
// type, even though 100 would fit. 1e2 is reported as `100.0`, the number after parsing and not
// its spelling.
TEST(ClientMessageJson, MalformedPayloadsGiveTheirErrorInBothOrders) {
  // Kinds with members of their own name a struct variant, while tracks, zones and chats name the
  // model struct, because the payload is that struct itself. An array is refused for a variant,
  // but Position names a length of 7 elements, so an array is a form it knows.
  const PayloadCase cases[] = {
      {"register", "null", "invalid type: null, expected struct variant ClientMessage::Register"},
      {"register", R"(["c","k",null])", "invalid type: sequence, expected struct variant ClientMessage::Register"},
      {"register", R"({"client_id":"c"})", "missing field `callsign`"},
      {"register", R"({"client_id":"c","callsign":"k","token":5})", "invalid type: integer `5`, expected a string"},
      {"register", R"({"client_id":"c","client_id":"c","callsign":"k"})", "duplicate field `client_id`"},
      {"heartbeat", "[]", "invalid type: sequence, expected struct variant ClientMessage::Heartbeat"},
      {"heartbeat", R"({"client_id":"c","ais_active":true})", "missing field `gps_fix`"},
      {"heartbeat", R"({"client_id":"c","gps_fix":true})", "missing field `ais_active`"},
      {"heartbeat", R"({"client_id":"c","battery_percent":256,"gps_fix":true,"ais_active":true})",
       "invalid value: integer `256`, expected u8"},
      {"heartbeat", R"({"client_id":"c","battery_percent":-1,"gps_fix":true,"ais_active":true})",
       "invalid value: integer `-1`, expected u8"},
      {"heartbeat", R"({"client_id":"c","battery_percent":1.0,"gps_fix":true,"ais_active":true})",
       "invalid type: floating point `1.0`, expected u8"},
      {"heartbeat", R"({"client_id":"c","battery_percent":1e2,"gps_fix":true,"ais_active":true})",
       "invalid type: floating point `100.0`, expected u8"},
      {"heartbeat", R"({"client_id":"c","gps_fix":"true","ais_active":true})",
       R"(invalid type: string "true", expected a boolean)"},
      {"heartbeat", R"({"client_id":"c","gps_fix":true,"ais_active":true,"position":[]})",
       "invalid length 0, expected struct Position with 7 elements"},
      {"track_upsert", "5", "invalid type: integer `5`, expected struct Track"},
      {"track_upsert", R"({"id":"a"})", "missing field `track_type`"},
      {"track_delete", R"(["a"])", "invalid type: sequence, expected struct variant ClientMessage::TrackDelete"},
      {"track_delete", R"({"track_id":7})", "invalid type: integer `7`, expected a string"},
      {"track_delete", R"({"track_id":null})", "invalid type: null, expected a string"},
      {"track_delete", R"({"track_id":"a","track_id":"a"})", "duplicate field `track_id`"},
      {"track_delete", "{}", "missing field `track_id`"},
      {"zone_upsert", R"("x")", R"(invalid type: string "x", expected struct TacticalZone)"},
      {"zone_delete", R"("z")", R"(invalid type: string "z", expected struct variant ClientMessage::ZoneDelete)"},
      {"send_chat", "null", "invalid type: null, expected struct ChatMessage"},
      {"request_sync", "{}", "invalid type: map, expected unit variant ClientMessage::RequestSync"},
      {"request_sync", "0", "invalid type: integer `0`, expected unit variant ClientMessage::RequestSync"},
      {"set_viewport", "[1,2,3,4]", "invalid type: sequence, expected struct variant ClientMessage::SetViewport"},
      {"set_viewport", R"({"min_lat":null,"min_lon":0,"max_lat":0,"max_lon":0})", "invalid type: null, expected f64"},
      {"set_viewport", R"({"min_lat":"45","min_lon":0,"max_lat":0,"max_lon":0})",
       R"(invalid type: string "45", expected f64)"},
      {"set_viewport", R"({"min_lat":1,"min_lon":0,"max_lat":0})", "missing field `max_lon`"},
      {"sync_since", "true", "invalid type: boolean `true`, expected struct variant ClientMessage::SyncSince"},
      {"sync_since", R"({"since":0})",
       "invalid type: integer `0`, expected an RFC 3339 formatted date and time string"},
      {"sync_since", R"({"since":"2026-10-04T12:00:00"})", "premature end of input"},
      {"sync_since", R"({"since":"2026-02-30T12:00:00Z"})", "input is out of range"},
      {"offline_batch", "1.5", "invalid type: floating point `1.5`, expected struct variant ClientMessage::OfflineBatch"},
      {"offline_batch", "{}", "missing field `ops`"},
      {"offline_batch", R"({"ops":null})", "invalid type: null, expected a sequence"},
      {"offline_batch", R"({"ops":{}})", "invalid type: map, expected a sequence"},
      {"offline_batch", R"({"ops":[5]})", "invalid type: integer `5`, expected adjacently tagged enum ClientMessage"},
      {"offline_batch", R"({"ops":[{"type":"track_delete"}]})", "missing field `payload`"},
      {"offline_batch", R"({"ops":[{"type":"request_sync"},{"payload":null}]})", "missing field `type`"},
      {"offline_batch", R"({"ops":[[]]})", "invalid length 0, expected adjacently tagged enum ClientMessage"},
      {"offline_batch", R"({"ops":[["request_sync"]]})",
       "invalid length 1, expected adjacently tagged enum ClientMessage"},
      {"offline_batch", R"({"ops":[{"type":"Track_delete","payload":{}}]})",
       "unknown variant `Track_delete`, expected one of `register`, `heartbeat`, `track_upsert`, `track_delete`, "
       "`zone_upsert`, `zone_delete`, `send_chat`, `request_sync`, `set_viewport`, `sync_since`, `offline_batch`"},
      {"offline_batch", R"({"ops":[{"type":"track_delete","payload":{"track_id":"a"}},)"
                        R"({"type":"track_delete","payload":{"track_id":1}}]})",
       "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    // With the type in front, the payload is read straight from the text as the known kind.
    const std::string type_first =
        "{\"type\":\"" + std::string(c.tag) + "\",\"payload\":" + std::string(c.payload) + "}";
    // Here the payload is held until the type is known and then read from the tree. A new payload
    // check has to go into both paths with the same wording, or one of the two comparisons fails.
    const std::string in_front =
        "{\"payload\":" + std::string(c.payload) + ",\"type\":\"" + std::string(c.tag) + "\"}";
    EXPECT_EQ(message_of(type_first), c.message) << type_first;
    EXPECT_EQ(message_of(in_front), c.message) << in_front;
  }
}

TEST(ClientMessageJson, MalformedEnvelopesGiveTheirError) {
  const std::string tags =
      "one of `register`, `heartbeat`, `track_upsert`, `track_delete`, `zone_upsert`, `zone_delete`, "
      "`send_chat`, `request_sync`, `set_viewport`, `sync_since`, `offline_batch`";
  // Positions are part of these texts. An unknown tag is reported at its closing quote, as column
  // 22 for "REQUEST_SYNC", and a missing member at the envelope's last brace. A repeated member is
  // reported at the colon behind its second name: in the first duplicate case that name fills
  // columns 24 to 29 and the error says 30.
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {R"("x")", R"(invalid type: string "x", expected adjacently tagged enum ClientMessage at line 1 column 3)"},
      {"5", "invalid type: integer `5`, expected adjacently tagged enum ClientMessage at line 1 column 1"},
      {"true", "invalid type: boolean `true`, expected adjacently tagged enum ClientMessage at line 1 column 4"},
      {"null", "invalid type: null, expected adjacently tagged enum ClientMessage at line 1 column 4"},
      {"[]", "invalid length 0, expected adjacently tagged enum ClientMessage at line 1 column 2"},
      {R"(["request_sync"])", "invalid length 1, expected adjacently tagged enum ClientMessage at line 1 column 16"},
      {R"(["request_sync",null,1])", "trailing characters at line 1 column 22"},
      {R"(["request_sync",null,])", "trailing comma at line 1 column 22"},
      {R"([{"request_sync":null},null])", "invalid type: map, expected variant identifier at line 1 column 2"},
      {R"({"type":"Register","payload":{}})", "unknown variant `Register`, expected " + tags + " at line 1 column 18"},
      {R"({"type":"REQUEST_SYNC"})", "unknown variant `REQUEST_SYNC`, expected " + tags + " at line 1 column 22"},
      {R"({"type":5})", "expected value at line 1 column 9"},
      {R"({"type":null})", "expected value at line 1 column 9"},
      {R"({"type":true})", "expected value at line 1 column 9"},
      {R"({"type":[]})", "expected value at line 1 column 9"},
      {R"({"type":{}})", "expected value at line 1 column 10"},
      {R"({"type":{"request_sync":1}})", "invalid type: integer `1`, expected unit at line 1 column 25"},
      {R"({"type":{"request_sync":null,"heartbeat":null}})", "expected value at line 1 column 29"},
      {R"({"type":"track_delete","type":"track_delete","payload":{"track_id":"a"}})",
       "duplicate field `type` at line 1 column 30"},
      {R"({"type":"track_delete","payload":{"track_id":"a"},"payload":{"track_id":"a"}})",
       "duplicate field `payload` at line 1 column 60"},
      {R"({"payload":null,"payload":null,"type":"request_sync"})", "duplicate field `payload` at line 1 column 26"},
      {R"({"payload":{"track_id":"a"}})", "missing field `type` at line 1 column 28"},
      {R"({"type":"track_delete"})", "missing field `payload` at line 1 column 23"},
      {R"({"type":"request_sync"} {"type":"request_sync"})", "trailing characters at line 1 column 25"},
      {R"({"type":"request_sync"}})", "trailing characters at line 1 column 24"},
      {R"({"type":"request_sync",})", "trailing comma at line 1 column 24"},
      {R"({"type" "request_sync"})", "expected `:` at line 1 column 9"},
      {R"({"type":"request_sync)", "EOF while parsing a string at line 1 column 21"},
      {R"({"type":"track_delete","payload":{"track_id":"\q"}})", "invalid escape at line 1 column 48"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(error_of(text), error) << text;
}

TEST(ClientMessageJson, NestingIsLimitedWhereTheValueIsKept) {
  // The 200 nested arrays exceed the nesting limit, but they belong to the unknown member `x`.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += '[';
  for (int i = 0; i < 200; ++i) deep += ']';
  const std::string in_place = R"({"type":"track_delete","payload":{"x":)" + deep + R"(,"track_id":"a"}})";
  auto m = read_client_message_text(in_place);
  // Read in place, the unknown value is skipped and not kept, so its depth does not count.
  ASSERT_TRUE(m.has_value()) << m.error().display();
  EXPECT_EQ(*m, (ClientMessage{M::TrackDelete{"a"}}));
  // The same payload in front of the type must be kept as a tree, where even the value of an
  // unknown member counts, and the reading fails.
  EXPECT_EQ(message_of(payload_first(in_place)), "recursion limit exceeded");
}

// Nested batches: each level opens the envelope, its payload and `ops`.
std::string nested_batches(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"({"type":"offline_batch","payload":{"ops":[)";
  // One round closes the `ops` array, the payload and the envelope. The result is also exactly
  // what the writer gives, which lets the test below compare it with a written message.
  for (int i = 0; i < levels; ++i) text += "]}}";
  return text;
}

TEST(ClientMessageJson, NestingCountsFromTheOutermostEnvelope) {
  auto deepest = read_client_message_text(nested_batches(42));  // 126 levels open at once
  ASSERT_TRUE(deepest.has_value()) << deepest.error().display();
  EXPECT_EQ(write(*deepest), nested_batches(42));
  // 43 batches open 43 * 3 = 129 levels, past the 127 that the buffered case below shows to be
  // allowed; 42 batches stay at 126.
  EXPECT_EQ(message_of(nested_batches(43)), "recursion limit exceeded");

  // A payload held before its type: the envelope, the payload object and
  // 125 arrays make 127 levels; one more array is refused.
  auto buffered = [](int arrays) {
    return R"({"payload":{"x":)" + std::string(arrays, '[') + std::string(arrays, ']') +
           R"(,"track_id":"a"},"type":"track_delete"})";
  };
  // An empty message means that the text was read, so 125 arrays are still accepted.
  EXPECT_EQ(message_of(buffered(125)), "");
  EXPECT_EQ(message_of(buffered(126)), "recursion limit exceeded");
}

TEST(ClientMessageJson, EachMessageIsItsOwnFrame) {
  auto frame = encode_client_message({M::TrackDelete{"T-1"}});
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->text, R"({"type":"track_delete","payload":{"track_id":"T-1"}})");
  Track t = bare_track();
  // Infinity has no JSON form. Encoding must fail for the whole message, so that no frame goes out
  // with a null in place of the longitude.
  t.position.longitude = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(encode_client_message({M::TrackUpsert{t}}).has_value());
}

TEST(ClientMessageJson, ReaderStopsJustBehindTheMessage) {
  // The text goes on behind the message, as within a list. read_client_message takes one message
  // and must not complain about what follows, unlike read_client_message_text, which reports
  // trailing characters.
  json::TextReader r(R"( {"type":"request_sync"} ,["track_delete",{"track_id":"x"}])");
  auto m = read_client_message(r);
  ASSERT_TRUE(m.has_value());
  // The offset is 24, one leading blank plus the 23 characters of the message. The blank in front
  // of the comma is left for the caller.
  EXPECT_EQ(r.text().substr(r.offset()), R"( ,["track_delete",{"track_id":"x"}])");
}

TEST(ClientMessageJson, TracksWithoutFiniteCoordinatesAreNeitherSentNorStored) {
  Track t = bare_track();
  t.position.latitude = std::numeric_limits<double>::quiet_NaN();
  auto e = client_message_to_json({M::TrackUpsert{t}});
  ASSERT_FALSE(e.has_value());
  // The error names the id of the track, which tells the reader of the message which one was
  // refused.
  EXPECT_EQ(e.error().message, "Coordonnées non finies dans la piste T-1");

  Track trail = full_track();
  // The track's own position is finite; only the copy added at the end of the trail is spoiled. A
  // check of the current position alone, or of the first trail point, would let it through.
  trail.trail.push_back(trail.position);
  trail.trail.back().longitude = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(client_message_to_json({M::TrackUpsert{trail}}).has_value());
  // The check goes into a batch and past its first element: the faulty track comes second, and one
  // bad element refuses the whole batch.
  EXPECT_FALSE(client_message_to_json({M::OfflineBatch{{{M::RequestSync{}}, {M::TrackUpsert{trail}}}}}).has_value());

  // Other numbers are carried as the writer writes them.
  Track fine = full_track();
  // Only coordinates decide about the refusal. A NaN speed does not stop the track from being
  // sent.
  fine.position.speed_knots = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(client_message_to_json({M::TrackUpsert{fine}}).has_value());
  EXPECT_TRUE(check_client_message({M::TrackUpsert{full_track()}}).ok());
}

class ClientMessageInOutbox : public testing::StoreFixture {};

TEST_F(ClientMessageInOutbox, AQueuedRowReadsBackAsTheMessageThatWasQueued) {
  testing::MessageGenerator gen(21);
  std::vector<ClientMessage> queued = {{M::TrackUpsert{full_track()}}, {M::TrackDelete{"T-1"}}};
  // Eight rounds of kinds 2, 3 and 6, that is track_upsert, track_delete and send_chat, join the
  // two fixed messages, which makes 2 + 8 * 3 = 26 rows.
  for (int i = 0; i < 8; ++i) {
    queued.push_back(gen.client_message(2));
    queued.push_back(gen.client_message(3));
    queued.push_back(gen.client_message(6));
  }
  int fired = 0;
  for (const ClientMessage& m : queued) {
    auto text = client_message_to_json(m);
    ASSERT_TRUE(text.has_value());
    // The callback must run once for each queued message; the count is compared with 26 after the
    // loop.
    ASSERT_TRUE(store::queue_op(*pool_, *text, [&] { ++fired; }).ok());
  }
  EXPECT_EQ(fired, static_cast<int>(queued.size()));

  // The limit of 200 lies well above the 26 rows, so a single read returns the whole queue. Should
  // more messages be queued than the limit allows, the size check below would fail.
  auto rows = store::read_outbox_batch(*pool_, 200);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), queued.size());
  M::OfflineBatch batch;
  for (size_t i = 0; i < rows->size(); ++i) {
    const auto& row = (*rows)[i];
    // Each row has a result of its own for its payload, separate from the result of the whole
    // read, so it has to be checked before it is dereferenced.
    ASSERT_TRUE(row.payload) << row.payload.error().full();
    // Comparing at the same index also fixes the order: rows must come out in the order in which
    // they were queued.
    EXPECT_EQ(*row.payload, write(queued[i]));  // byte for byte
    auto m = read_client_message_text(*row.payload);
    ASSERT_TRUE(m.has_value()) << m.error().display();
    EXPECT_EQ(*m, queued[i]);
    // The message is moved out, so the comparison with `queued` has to come before this line.
    batch.ops.push_back(std::move(*m));
  }
  // The flush sends the rows, in order, as one batch that reads back whole.
  auto sent = read_client_message_text(write({batch}));
  ASSERT_TRUE(sent.has_value());
  // The whole list is compared, so a lost, repeated or reordered element in the batch fails as
  // well.
  EXPECT_EQ(std::get<M::OfflineBatch>(sent->kind).ops, queued);
}

}  // namespace
}  // namespace brelmor::client::sync
