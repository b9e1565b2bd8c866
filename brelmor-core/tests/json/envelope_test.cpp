/*
 * Reads messages made of a type name and a payload, and checks that the order of these two members
 * changes only the route, not the result. With the type first, the in_place callback reads the
 * payload straight from the text. With the payload first, it is held as a BufferedValue until the
 * type is known and then goes to the buffered callback. A message without a payload goes to the
 * absent callback. read_message wires up all three and turns the outcome into a plain value that
 * the tests compare.
 */
#include "brelmor/core/json/envelope.h"

#include <gtest/gtest.h>

#include "json/sample_record.h"

namespace brelmor::json {
namespace {

struct TrackDelete {
  std::string track_id;
};

// Both statics are built on the first call and live until the program ends, so the returned
// reference, and any view the spec keeps of the field table, stays valid.
const RecordSpec<TrackDelete>& track_delete_spec() {
  static const Field<TrackDelete> fields[] = {BRELMOR_JSON_FIELD(TrackDelete, track_id, Presence::required, false)};
  static const RecordSpec<TrackDelete> spec{"TrackDelete", fields, false};
  return spec;
}

// A stand-in message with the three payload shapes: a record, no payload,
// and a struct-shaped payload.
enum Tag : size_t { track_update, request_sync, track_delete };
// The position of a name here is the tag passed to the callbacks, so the order must match the
// enumerators of Tag: "track_delete" at index 2 arrives as track_delete.
constexpr std::string_view kTags[] = {"track_update", "request_sync", "track_delete"};
const EnvelopeSpec kSpec{"TestMessage", kTags};
constexpr std::string_view kUnitExpected = "unit variant TestMessage::RequestSync";
constexpr std::string_view kDeleteExpected = "struct variant TestMessage::TrackDelete";

struct Message {
  // 99 is no valid tag, so a message that still carries it reached none of the callbacks.
  size_t tag = 99;
  sample::Sample track;
  TrackDelete del;
  bool buffered = false;
};

struct Outcome {
  Message message;
  std::string error;  // display text, "" on success
};

// Reads one envelope and reports which callback ran, what it read and the error text. The
// callbacks write through m, a reference into out, so they may run only while this call is active;
// read_envelope_text finishes with them before out is returned.
Outcome read_message(std::string_view text) {
  Outcome out;
  Message& m = out.message;
  EnvelopeReaders readers;
  // The reader stands at the start of the payload here, and a successful callback must consume
  // exactly that value, since the envelope goes on reading after it.
  readers.in_place = [&](size_t tag, TextReader& r) -> Status {
    m.tag = tag;
    switch (tag) {
      case track_update: return read_value(r, m.track);
      case request_sync:
        // Peeking first leaves a wrong value unread, so the error can describe it and point at its
        // start, as in column 34 for an empty object after the type.
        if (r.peek() == Peek::null_) return r.read_null();
        return r.invalid_type_here(kUnitExpected);
      default: return read_struct_payload(r, track_delete_spec(), kDeleteExpected, m.del);
    }
  };
  // The callback owns the held payload and moves it on into the record. Errors made here have no
  // position; the expected texts below show one added at the point the envelope had reached, such
  // as the closing brace in column 36.
  readers.buffered = [&](size_t tag, BufferedValue&& v) -> Status {
    m.tag = tag;
    m.buffered = true;
    switch (tag) {
      case track_update: return read_value(std::move(v), m.track);
      case request_sync:
        if (v.is_null()) return {};
        return invalid_type(v.describe(), kUnitExpected);
      default: return read_struct_payload(std::move(v), track_delete_spec(), kDeleteExpected, m.del);
    }
  };
  // Only request_sync is complete without a payload. The other tags report the missing member
  // themselves, as the envelope leaves that decision to this callback.
  readers.absent = [&](size_t tag) -> Status {
    m.tag = tag;
    if (tag == request_sync) return {};
    return missing_field("payload");
  };
  Status e = read_envelope_text(text, kSpec, readers);
  if (!e.ok()) out.error = e.error().display();
  return out;
}

const std::string kTrack =
    R"({"id":"T1","mmsi":227006760,"kind":"ais","position":{"lat":48.1,"lon":-4.5,"at":"2026-10-04T12:00:00Z"}})";

TEST(Envelope, TypeFirstAndPayloadFirstGiveTheSameRecord) {
  auto in_place = read_message(R"({"type":"track_update","payload":)" + kTrack + "}");
  auto buffered = read_message(R"({"payload":)" + kTrack + R"(,"type":"track_update"})");
  ASSERT_EQ(in_place.error, "");
  ASSERT_EQ(buffered.error, "");
  // These flags prove that the two texts took different routes; without them the equality below
  // would also hold if both had been buffered.
  EXPECT_FALSE(in_place.message.buffered);
  EXPECT_TRUE(buffered.message.buffered);
  EXPECT_EQ(in_place.message.tag, track_update);
  EXPECT_EQ(buffered.message.tag, track_update);
  EXPECT_EQ(in_place.message.track, buffered.message.track);
  EXPECT_EQ(in_place.message.track.id, "T1");
}

TEST(Envelope, OtherMembersAreSkippedInEitherOrder) {
  // Unknown members stand before, between and after the two known ones, and one of them is nested.
  auto m = read_message(R"({"v":1,"type":"track_delete","x":[{"y":[]}],"payload":{"track_id":"t"},"z":null})");
  ASSERT_EQ(m.error, "");
  EXPECT_EQ(m.message.del.track_id, "t");
  // The unknown "w" sits inside the held payload, so it is the record reader, not the envelope,
  // that has to pass over it.
  auto b = read_message(R"({"v":1,"payload":{"track_id":"t","w":2},"x":"s","type":"track_delete","z":{}})");
  ASSERT_EQ(b.error, "");
  EXPECT_EQ(b.message.del.track_id, "t");
  // In the array form the position decides: the type comes first and the payload second.
  auto a = read_message(R"(["track_delete",{"track_id":"u"}])");
  ASSERT_EQ(a.error, "");
  EXPECT_EQ(a.message.del.track_id, "u");
}

TEST(Envelope, ErrorsOfTheEnvelopeAndItsPayload) {
  const std::string kNames = "one of `track_update`, `request_sync`, `track_delete`";
  // An empty error means that the message reads. A repeated name is reported at the colon after
  // it, before its value is read: in the first such case the second "type" ends in column 29 and
  // the error names column 30. This is why a repeated type with the value "x" gives a duplicate
  // and not an unknown variant. The first error wins, so a missing "kind" hides the stray x that
  // follows the message.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"type":"request_sync"})", ""},
      {R"({"type":{"request_sync":null}})", ""},
      {R"({"payload":null,"type":{"request_sync":null}})", ""},
      {R"({"type":"request_sync","payload":null})", ""},
      {R"({"payload":null,"type":"request_sync"})", ""},
      {R"({"type":"request_sync","payload":{}})",
       "invalid type: map, expected unit variant TestMessage::RequestSync at line 1 column 34"},
      {R"({"payload":{},"type":"request_sync"})",
       "invalid type: map, expected unit variant TestMessage::RequestSync at line 1 column 36"},
      {R"({"type":"track_delete","payload":[1]})",
       "invalid type: sequence, expected struct variant TestMessage::TrackDelete at line 1 column 34"},
      {R"({"payload":[1],"type":"track_delete"})",
       "invalid type: sequence, expected struct variant TestMessage::TrackDelete at line 1 column 37"},
      {R"({"type":"track_delete","payload":"x"})",
       R"(invalid type: string "x", expected struct variant TestMessage::TrackDelete at line 1 column 36)"},
      {R"({"type":"track_update","type":"track_update","payload":{}})", "duplicate field `type` at line 1 column 30"},
      {R"({"type":"track_update","payload":)" + kTrack + R"(,"payload":1})",
       "duplicate field `payload` at line 1 column 148"},
      {R"({"type":"track_delete","payload":{"track_id":"t"},"type":"x"})",
       "duplicate field `type` at line 1 column 57"},
      {R"({"payload":1,"payload":2})", "duplicate field `payload` at line 1 column 23"},
      {R"({"payload":1,"type":"request_sync","type":"x"})", "duplicate field `type` at line 1 column 42"},
      {R"({"payload":1,"type":"request_sync","payload":2})", "duplicate field `payload` at line 1 column 45"},
      {R"({"payload":{}})", "missing field `type` at line 1 column 14"},
      {"{}", "missing field `type` at line 1 column 2"},
      {R"({"other":1})", "missing field `type` at line 1 column 11"},
      {R"({"type":"track_update"})", "missing field `payload` at line 1 column 23"},
      {R"({"type":"nope","payload":1})", "unknown variant `nope`, expected " + kNames + " at line 1 column 14"},
      {R"({"payload":1,"type":"nope"})", "unknown variant `nope`, expected " + kNames + " at line 1 column 26"},
      {R"({"type":5})", "expected value at line 1 column 9"},
      {R"({"type":null,"payload":1})", "expected value at line 1 column 9"},
      {R"({"type":["request_sync"]})", "expected value at line 1 column 9"},
      {R"({"type":{"request_sync":1}})", "invalid type: integer `1`, expected unit at line 1 column 25"},
      {R"({"type":{"request_sync":null,"x":null}})", "expected value at line 1 column 29"},
      {R"({"type":{"nope":null}})", "unknown variant `nope`, expected " + kNames + " at line 1 column 16"},
      {R"([{"request_sync":null},null])", "invalid type: map, expected variant identifier at line 1 column 2"},
      {R"([5,null])", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
      {R"("x")", R"(invalid type: string "x", expected adjacently tagged enum TestMessage at line 1 column 3)"},
      {"5", "invalid type: integer `5`, expected adjacently tagged enum TestMessage at line 1 column 1"},
      {"null", "invalid type: null, expected adjacently tagged enum TestMessage at line 1 column 4"},
      {"[]", "invalid length 0, expected adjacently tagged enum TestMessage at line 1 column 2"},
      {R"(["track_update"])", "invalid length 1, expected adjacently tagged enum TestMessage at line 1 column 16"},
      {R"(["request_sync",null,1])", "trailing characters at line 1 column 22"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"type":"track_update","payload":{"id":"a","id":"b"}})", "duplicate field `id` at line 1 column 48"},
      {R"({"payload":{"id":"a","id":"b"},"type":"track_update"})", "duplicate field `id` at line 1 column 53"},
      {R"({"type":"track_update","payload":{"id":"a"})", "missing field `kind` at line 1 column 43"},
      {R"({"type":"track_update","payload":{"id":"a"}} x)", "missing field `kind` at line 1 column 43"},
      {R"({"type":"request_sync"} x)", "trailing characters at line 1 column 25"},
      {R"({"payload":{"id":)", "EOF while parsing a value at line 1 column 17"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(read_message(text).error, error) << text;
}

TEST(Envelope, DeepUnknownMemberInThePayload) {
  // 200 levels are beyond the depth limit of a BufferedValue, but not beyond skipping, which
  // builds no tree. The same unknown member therefore passes when the type comes first and fails
  // when the payload must be held.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::string track =
      R"({"id":"T1","zz":)" + deep + R"(,"kind":"ais","position":[1,2,"2026-10-04T12:00:00Z"]})";
  EXPECT_EQ(read_message(R"({"type":"track_update","payload":)" + track + "}").error, "");
  EXPECT_EQ(read_message(R"({"type":"track_update","other":)" + deep + R"(,"payload":)" + track + "}").error, "");
  auto buffered = read_message(R"({"payload":)" + track + R"(,"type":"track_update"})");
  // Only the 24 characters of the message are compared, which leaves out the position.
  EXPECT_EQ(buffered.error.substr(0, 24), "recursion limit exceeded");
}

TEST(Envelope, WithoutAnAbsentReaderEveryVariantNeedsAPayload) {
  // absent stays unset, so the envelope itself demands a payload, even for request_sync, which
  // read_message accepts without one. The two callbacks that are set accept whatever they get, so
  // the error can only come from the missing member.
  EnvelopeReaders readers;
  readers.in_place = [](size_t, TextReader& r) { return r.skip_value(); };
  readers.buffered = [](size_t, BufferedValue&&) -> Status { return {}; };
  Status e = read_envelope_text(R"({"type":"request_sync"})", kSpec, readers);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message, "missing field `payload`");
}

}  // namespace
}  // namespace brelmor::json
