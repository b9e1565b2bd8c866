/*
 * Checks that a Track written as JSON has a fixed byte layout and reads back equal, and that
 * malformed text is refused with an exact message. Text goes through three readers: the whole-text
 * one, which also rejects leftovers after the track, the stream one over a TextReader, and the one
 * that takes an already parsed buffered value. The refusal tests mostly swap one member of a
 * minimal track, so that the rest stays valid. A seeded generator at the end sends random tracks
 * through the same three readers.
 */
#include "brelmor/core/model/track_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "brelmor/core/json/writer.h"
#include "model/json_fixtures.h"
#include "model/model_fixtures.h"

namespace brelmor::model {
namespace {

using testing::at;
using testing::both_errors;
using testing::object;
using testing::pos;
using testing::replace_member;

// Has to spell the position that testing::track gives its tracks, because it is compared with the
// writer's output byte for byte.
const std::string kPos = R"("position":{"latitude":48.38,"longitude":-4.49,"timestamp":"2026-10-04T10:00:00Z"})";

// The members of the shortest track, in the order they are written.
std::vector<std::string> minimal_members() {
  // An empty trail is still written, while empty photos and unset optional members are left out.
  // The order has to follow the writer's, since the joined text must equal its output.
  return {R"("id":"TRK-1")",          R"("track_type":"manual")",  R"("classification":"unknown")",
          R"("label":"Contact")",     kPos,                        R"("trail":[])",
          R"("source_id":"CLI-0a1b2c")", R"("updated_at":"2026-10-04T10:00:00Z")"};
}

Track minimal_track() { return testing::track("TRK-1"); }

auto read_content = [](json::BufferedValue&& v) { return deserialize_track_content(std::move(v)); };

TEST(WriteTrackJson, ShortestTrackHasEightMembersAndReadsBack) {
  Track t = minimal_track();
  EXPECT_EQ(track_to_json(t), object(minimal_members()));
  auto back = deserialize_track_json(track_to_json(t));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, t);
  EXPECT_TRUE(back->trail.empty());
  EXPECT_TRUE(back->photos.empty());
}

TEST(WriteTrackJson, EveryMemberInDeclarationOrder) {
  Track t = minimal_track();
  t.track_type = TrackKind::point_of_interest;
  t.classification = Affiliation::hostile;
  // Set but empty differs from unset: an empty callsign and an MMSI of 0 must both appear in the
  // text, so the writer has to test for presence, not for an empty or zero value.
  t.callsign = "";
  t.mmsi = 0u;
  t.vessel_type = "Cargo";
  t.trail = {pos(1, 2, at(-60))};
  t.remarks = "R \"q\" \\ /\n\x01\x7f";
  t.stanag1166 = "TM";
  t.nationality = "FRA";
  t.modified_by = "bob";
  t.created_by = "alice";
  t.photos = {TrackPhoto{"p1", "alice", at(0, 250000000)}};
  t.updated_at = at(0, 1);
  // The 0x7f byte stands in an ordinary literal between the raw ones, because a raw string would
  // keep \x7f as four characters.
  EXPECT_EQ(track_to_json(t),
            R"({"id":"TRK-1","track_type":"point_of_interest","classification":"hostile","label":"Contact",)"
            R"("callsign":"","mmsi":0,"vessel_type":"Cargo",)" +
                kPos +
                R"(,"trail":[{"latitude":1.0,"longitude":2.0,"timestamp":"2026-10-04T09:59:00Z"}],)"
                R"("remarks":"R \"q\" \\ /\n\u0001)"
                "\x7f"
                R"(","stanag1166":"TM","nationality":"FRA","source_id":"CLI-0a1b2c","modified_by":"bob",)"
                R"("created_by":"alice","photos":[{"id":"p1","taken_by":"alice","taken_at":"2026-10-04T10:00:00.250Z"}],)"
                R"("updated_at":"2026-10-04T10:00:00.000000001Z"})");
  auto back = deserialize_track_json(track_to_json(t));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, t);
}

// The fraction takes the shortest of zero, three, six or nine digits that loses nothing: 250000000
// ns is whole milliseconds and gives .250, 1500000 ns is 1.5 ms and needs microseconds, .001500,
// and 1 ns needs nine digits.
TEST(WriteTrackJson, UpdatedAtFractions) {
  struct Case {
    uint32_t nanos;
    std::string text;
  } cases[] = {{0, "10:00:00Z"}, {250000000, "10:00:00.250Z"}, {1500000, "10:00:00.001500Z"}, {1, "10:00:00.000000001Z"}};
  for (const auto& c : cases) {
    Track t = minimal_track();
    t.updated_at = at(0, c.nanos);
    std::string s = track_to_json(t);
    EXPECT_NE(s.find("\"updated_at\":\"2026-10-04T" + c.text + "\"}"), std::string::npos) << s;
  }
  // The offset is applied on reading and then dropped: 12:00:00+02:00 is the instant 10:00:00Z,
  // which is also what is written back.
  auto shifted = deserialize_track_json(
      object(replace_member(minimal_members(), "updated_at", R"("updated_at":"2026-10-04T12:00:00+02:00")")));
  ASSERT_TRUE(shifted);
  EXPECT_EQ(shifted->updated_at, at());
  EXPECT_NE(track_to_json(*shifted).find("\"updated_at\":\"2026-10-04T10:00:00Z\""), std::string::npos);
}

// One writer serves the local answers, the stored row and the track_upsert
// payload: the track's bytes are the same wherever they are embedded.
TEST(WriteTrackJson, ThreeOutputsAreByteIdentical) {
  Track t = minimal_track();
  t.mmsi = 227001000u;
  t.photos = {TrackPhoto{"p", "a", at()}};
  const std::string alone = track_to_json(t);

  std::string answer;
  std::vector<Track> list = {t, t};
  write_tracks_json(answer, list);
  EXPECT_EQ(answer, "[" + alone + "," + alone + "]");

  std::string row = "prefix";
  write_track_json(row, t);
  EXPECT_EQ(row, "prefix" + alone);

  std::string frame;
  json::Writer w(frame);
  w.begin_object();
  w.key("type");
  w.string("track_upsert");
  w.key("payload");
  w.raw(alone);
  w.end_object();
  EXPECT_EQ(frame, "{\"type\":\"track_upsert\",\"payload\":" + alone + "}");

  // Written in place inside a sync frame and inside an offline batch.
  std::string batch;
  json::Writer b(batch);
  b.begin_object();
  b.key("ops");
  b.begin_array();
  for (int i = 0; i < 2; ++i) {
    b.begin_object();
    b.key("type");
    b.string("track_upsert");
    b.key("payload");
    // Here the track goes through the shared Writer and is not pasted as text, so it must leave
    // the nesting and comma state right, or the second op would not be separated from the first.
    write_track_json(b, t);
    b.end_object();
  }
  b.end_array();
  b.end_object();
  const std::string op = "{\"type\":\"track_upsert\",\"payload\":" + alone + "}";
  EXPECT_EQ(batch, "{\"ops\":[" + op + "," + op + "]}");
}

TEST(WriteTrackJson, SyncPiecesMatchTheTrackWriter) {
  Track t = minimal_track();
  t.trail = {pos(1, 2, at(-60)), pos(3, 4, at(-30))};
  t.photos = {TrackPhoto{"p", "a", at()}, TrackPhoto{"q", "b", at(1)}};
  const std::string whole = track_to_json(t);
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("position");
  // Writes a bare value and needs the key before it, whereas the trail and photos functions below
  // write their own keys.
  write_position_sync(w, t.position);
  write_trail_sync(w, t.trail);
  write_photos_sync(w, t.photos);
  w.end_object();
  std::string position, trail, photos;
  write_position_json(position, t.position);
  write_trail_json(trail, t.trail);
  // With false the field has its key but no leading comma, so the expected texts below supply the
  // comma themselves.
  write_json_photos_field(photos, t.photos, false);
  EXPECT_EQ(out, "{\"position\":" + position + ",\"trail\":" + trail + "," + photos + "}");
  EXPECT_NE(whole.find(",\"trail\":" + trail + ","), std::string::npos);
  EXPECT_NE(whole.find("," + photos + ","), std::string::npos);
  std::string empty;
  json::Writer e(empty);
  e.begin_object();
  write_trail_sync(e, {});
  e.end_object();
  EXPECT_EQ(empty, "{\"trail\":[]}");
}

TEST(ReadTrack, OptionalAndDefaultedMembers) {
  auto with = [](const std::string& name, const std::string& member) {
    return object(replace_member(minimal_members(), name, member));
  };
  auto r = deserialize_track_json(with("trail", ""));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->trail.empty());

  // Empty strings and zero count as values, null as unset. The unknown member foo has a nested
  // value, which the reader must skip as a whole to reach the members after it.
  r = deserialize_track_json(with("label", R"("label":"","callsign":"","remarks":null,"mmsi":0,"foo":{"a":[1,{}]})"));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->label, "");
  EXPECT_EQ(r->callsign, "");
  EXPECT_EQ(r->remarks, std::nullopt);
  EXPECT_EQ(r->mmsi, 0u);
  EXPECT_EQ(r->vessel_type, std::nullopt);

  r = deserialize_track_json(with("classification", R"("classification":{"hostile":null})"));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->classification, Affiliation::hostile);

  // 4294967295 is 2^32 - 1, the largest uint32_t. mmsi2 checks that a longer name beginning with a
  // known one is treated as unknown, since its string would be refused as an MMSI.
  r = deserialize_track_json(with("label", R"("mmsi":4294967295,"label":"x","mmsi2":"y")"));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->mmsi, 4294967295u);
  r = deserialize_track_json(with("label", R"("mmsi":null,"label":"x")"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mmsi, std::nullopt);

  r = deserialize_track_json(object(minimal_members()) + "\n  \r\t");
  EXPECT_TRUE(r);
}

TEST(ReadTrack, RefusedMembers) {
  auto with = [](const std::string& name, const std::string& member) {
    return object(replace_member(minimal_members(), name, member));
  };
  const std::string kinds = "expected one of `ownship`, `ais`, `manual`, `point_of_interest`, `emergency`";
  // With label and source_id both dropped, label is reported, the earlier one in declaration
  // order. A repeated member is refused even if both values are null. The trail may be missing but
  // not null. 4294967296 is one past the u32 range, and 2.27e8 is refused for being written as a
  // floating point number, although its value is whole. An empty array counts as the positional
  // form with no elements.
  struct Case {
    std::string text, error;
  } cases[] = {
      {"{}", "missing field `id`"},
      {with("updated_at", ""), "missing field `updated_at`"},
      {object(replace_member(replace_member(minimal_members(), "label", ""), "source_id", "")),
       "missing field `label`"},
      {with("label", R"("Label":"x")"), "missing field `label`"},
      {with("label", R"("label":"x","label":"x")"), "duplicate field `label`"},
      {with("label", R"("label":"x","callsign":null,"callsign":null)"), "duplicate field `callsign`"},
      {with("id", R"("id":null)"), "invalid type: null, expected a string"},
      {with("trail", R"("trail":null)"), "invalid type: null, expected a sequence"},
      {with("trail", R"("photos":null)"), "invalid type: null, expected a sequence"},
      {with("track_type", R"("track_type":"Manual")"), "unknown variant `Manual`, " + kinds},
      {with("track_type", R"("track_type":"AIS")"), "unknown variant `AIS`, " + kinds},
      {with("label", R"("label":"x","mmsi":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {with("label", R"("label":"x","mmsi":-1)"), "invalid value: integer `-1`, expected u32"},
      {with("label", R"("label":"x","mmsi":12.0)"), "invalid type: floating point `12.0`, expected u32"},
      {with("label", R"("label":"x","mmsi":2.27e8)"), "invalid type: floating point `227000000.0`, expected u32"},
      {with("label", R"("label":"x","mmsi":"227001000")"), "invalid type: string \"227001000\", expected u32"},
      {"\"TRK-1\"", "invalid type: string \"TRK-1\", expected struct Track"},
      {"42", "invalid type: integer `42`, expected struct Track"},
      {"[]", "invalid length 0, expected struct Track with 17 elements"},
      {with("updated_at", R"("updated_at":"2026-10-04T12:00:00")"), "premature end of input"},
      {with("updated_at", R"("updated_at":"2026-02-30T12:00:00Z")"), "input is out of range"},
      {with("updated_at", R"("updated_at":1)"),
       "invalid type: integer `1`, expected an RFC 3339 formatted date and time string"},
  };
  for (const auto& c : cases) {
    auto [stream, buffered] = both_errors(c.text, deserialize_track_stream, read_content);
    EXPECT_EQ(stream, c.error) << c.text;
    EXPECT_EQ(buffered, c.error) << c.text;
    auto whole = deserialize_track_json(c.text);
    ASSERT_FALSE(whole) << c.text;
    EXPECT_EQ(whole.error().message, c.error);
    EXPECT_GT(whole.error().line, 0u) << "a stored text's error carries its position";
  }
}

TEST(ReadTrack, WhereTheInputsDiffer) {
  auto with = [](const std::string& name, const std::string& member) {
    return object(replace_member(minimal_members(), name, member));
  };
  // An empty buffered_error means here that the buffered reader accepts the text: it takes {} as
  // the content of a plain enum name, where the stream reader refuses a map. Both refuse the
  // number 2, but word it differently.
  struct Case {
    std::string text, stream_error, buffered_error;
  } cases[] = {
      {with("track_type", R"("track_type":{"manual":{}})"), "invalid type: map, expected unit", ""},
      {with("track_type", R"("track_type":2)"), "expected value", "invalid type: integer `2`, expected string or map"},
  };
  for (const auto& c : cases) {
    auto [stream, buffered] = both_errors(c.text, deserialize_track_stream, read_content);
    EXPECT_EQ(stream, c.stream_error) << c.text;
    EXPECT_EQ(buffered, c.buffered_error) << c.text;
  }
}

// Builds a track as an array in declaration order, with null for unset optional members. Counts up
// to 17 cut the full list short; larger ones add nulls at the end, so 18 gives one element too
// many and 0 gives [].
std::string array_form(size_t elements) {
  const std::string all[17] = {R"("TRK-1")", R"("manual")", R"("unknown")", R"("Contact")", "null", "null", "null",
                               R"({"latitude":48.38,"longitude":-4.49,"timestamp":"2026-10-04T10:00:00Z"})",
                               "[]", "null", "null", "null", R"("CLI-0a1b2c")", "null", "null", "[]",
                               R"("2026-10-04T10:00:00Z")"};
  std::string s = "[";
  for (size_t i = 0; i < elements && i < 17; ++i) {
    if (i) s += ',';
    s += all[i];
  }
  for (size_t i = 17; i < elements; ++i) s += ",null";
  return s + "]";
}

TEST(ReadTrack, ArrayForm) {
  auto r = deserialize_track_json(array_form(17));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, minimal_track());

  // The reported length is the index of the first missing element without a default, not the
  // number found. With 13 elements, modified_by, created_by and photos are filled in and
  // updated_at at index 16 is reported. With 8, trail is filled in, but remarks at index 9 is
  // required here, although as an object member it may be absent.
  struct Case {
    size_t elements;
    std::string stream_error, buffered_error;
  } cases[] = {
      {16, "invalid length 16, expected struct Track with 17 elements", ""},
      {13, "invalid length 16, expected struct Track with 17 elements", ""},
      {9, "invalid length 9, expected struct Track with 17 elements", ""},
      {8, "invalid length 9, expected struct Track with 17 elements", ""},
      {0, "invalid length 0, expected struct Track with 17 elements", ""},
      {18, "trailing characters", "invalid length 18, expected 17 elements in sequence"},
  };
  for (const auto& c : cases) {
    auto [stream, buffered] = both_errors(array_form(c.elements), deserialize_track_stream, read_content);
    EXPECT_EQ(stream, c.stream_error) << c.elements;
    // An empty buffered_error means the same message as the stream reader's, unlike in
    // WhereTheInputsDiffer, where it means success.
    EXPECT_EQ(buffered, c.buffered_error.empty() ? c.stream_error : c.buffered_error) << c.elements;
  }
}

TEST(ReadTrack, StoredTextAllowsOnlyWhiteSpaceAfter) {
  std::string t = object(minimal_members());
  EXPECT_TRUE(deserialize_track_json(t + "\n   "));
  auto r = deserialize_track_json(t + " x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "trailing characters");
  auto empty = deserialize_track_json("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), "EOF while parsing a value at line 1 column 0");
}

TEST(ReadTracksList, StreamAndBuffered) {
  std::string one = object(minimal_members());
  std::string text = "[" + one + "," + array_form(17) + "]";
  json::TextReader r(text);
  auto list = read_tracks_stream(r);
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (*list)[1]);
  auto v = json::parse_buffered(text);
  ASSERT_TRUE(v);
  auto buffered = read_tracks_content(std::move(v).value());
  ASSERT_TRUE(buffered);
  EXPECT_EQ(*buffered, *list);

  // The second element fails after the first was read, and the list is refused as a whole instead
  // of giving the tracks read so far.
  const std::string bad_text = "[" + one + ",{}]";
  json::TextReader bad(bad_text);
  auto b = read_tracks_stream(bad);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message, "missing field `id`");
  json::TextReader null_list("null");
  auto n = read_tracks_stream(null_list);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message, "invalid type: null, expected a sequence");
}

TEST(VisitEnumNames, ExactNamesOnly) {
  EXPECT_EQ(*visit_track_kind_name("point_of_interest"), TrackKind::point_of_interest);
  EXPECT_EQ(*visit_affiliation_name("neutral"), Affiliation::neutral);
  auto bad = visit_affiliation_name("Hostile");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "unknown variant `Hostile`, expected one of `unknown`, `friendly`, `neutral`, `suspect`, `hostile`");
  for (auto k : {TrackKind::ownship, TrackKind::ais, TrackKind::manual, TrackKind::point_of_interest,
                 TrackKind::emergency})
    EXPECT_EQ(*visit_track_kind_name(track_kind_name(k)), k);
}

// Generated tracks with finite numbers come back equal from every input.
class Generator {
 public:
  // A fixed seed repeats the same tracks in a later run. The standard fixes the engine's output
  // but not the distributions', so another standard library may draw different tracks from the
  // same seed.
  explicit Generator(uint32_t seed) : rng_(seed) {}

  Track track() {
    Track t;
    t.id = text();
    // pick(5) gives 0 to 4, which relies on the five enumerators being numbered from zero without
    // gaps. A new one is not drawn until the 5 is raised.
    t.track_type = static_cast<TrackKind>(pick(5));
    t.classification = static_cast<Affiliation>(pick(5));
    t.label = text();
    t.callsign = opt_text();
    if (pick(2)) t.mmsi = static_cast<uint32_t>(rng_());
    t.vessel_type = opt_text();
    t.position = position();
    for (size_t n = pick(6); n > 0; --n) t.trail.push_back(position());
    t.remarks = opt_text();
    t.stanag1166 = opt_text();
    t.nationality = opt_text();
    t.source_id = text();
    t.modified_by = opt_text();
    t.created_by = opt_text();
    for (size_t n = pick(4); n > 0; --n) t.photos.push_back(TrackPhoto{text(), text(), date()});
    t.updated_at = date();
    return t;
  }

 private:
  // n must be at least 1: for 0, n - 1 wraps to the largest size_t and the range becomes the full
  // one.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  std::string text() {
    // Multi-byte characters are whole pieces, so a random join stays valid UTF-8. The last literal
    // is split before E because \x89E would be read as one longer hexadecimal escape.
    static const char* const pieces[] = {"a", "Z", " ", "\"", "\\", "/", "\n", "\t", "\x01", "\x1f", "\x7f",
                                         "\xC3\x89", "\xE2\x80\xA2", "\xF0\x9F\x9A\xA2", "[D\xC3\x89SIGN\xC3\x89" "E]"};
    std::string s;
    for (size_t n = pick(8); n > 0; --n) s += pieces[pick(std::size(pieces))];
    return s;
  }
  std::optional<std::string> opt_text() { return pick(3) ? std::optional<std::string>(text()) : std::nullopt; }

  double number() {
    // Aims at values that are hard to print and read back exactly, such as negative zero,
    // exponents across nearly the whole range, the smallest subnormals and arbitrary bit patterns.
    switch (pick(6)) {
      case 0: return std::uniform_real_distribution<double>(-90, 90)(rng_);
      case 1: return static_cast<double>(static_cast<int32_t>(rng_()));
      case 2: return -0.0;
      case 3: return std::ldexp(std::uniform_real_distribution<double>(0.5, 1)(rng_), static_cast<int>(pick(2000)) - 1000);
      case 4: return std::numeric_limits<double>::denorm_min() * static_cast<double>(pick(1000) + 1);
      default: {
        uint64_t bits = (static_cast<uint64_t>(rng_()) << 32) | rng_();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // NaN and the infinities are written as null and do not come back equal, so a pattern that
        // yields one is replaced by a finite value.
        return std::isfinite(d) ? d : 1e300;
      }
    }
  }
  std::optional<double> opt_number() { return pick(2) ? std::optional<double>(number()) : std::nullopt; }

  DateTime date() {
    int64_t seconds = std::uniform_int_distribution<int64_t>(-62135596800, 253402300799)(rng_);
    uint32_t nanos = 0;
    // Draws whole seconds, milliseconds, microseconds or nanoseconds so that the writer's four
    // fraction widths come up; 250 in the second case gives 250000000 ns, written as .250.
    switch (pick(4)) {
      case 0: nanos = 0; break;
      case 1: nanos = static_cast<uint32_t>(pick(1000)) * 1000000; break;
      case 2: nanos = static_cast<uint32_t>(pick(1000000)) * 1000; break;
      default: nanos = static_cast<uint32_t>(pick(1000000000));
    }
    // Dereferenced unchecked, so the ranges above must stay within what from_unix accepts.
    return *DateTime::from_unix(seconds, nanos);
  }

  Position position() {
    Position p;
    p.latitude = number();
    p.longitude = number();
    p.altitude_m = opt_number();
    p.speed_knots = opt_number();
    p.course_deg = opt_number();
    p.heading_deg = opt_number();
    p.timestamp = date();
    return p;
  }

  std::mt19937 rng_;
};

// Compares the stored bits, because == treats 0.0 and -0.0 as equal and would miss a lost sign.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(TrackRoundTrip, GeneratedTracksComeBackEqualFromEveryInput) {
  Generator g(20261004);
  for (int i = 0; i < 400; ++i) {
    Track t = g.track();
    std::string text = track_to_json(t);

    auto whole = deserialize_track_json(text);
    ASSERT_TRUE(whole) << text << "\n" << whole.error().display();
    EXPECT_EQ(*whole, t) << text;
    EXPECT_TRUE(same_bits(whole->position.latitude, t.position.latitude)) << text;
    EXPECT_EQ(track_to_json(*whole), text);

    json::TextReader r(text);
    auto stream = deserialize_track_stream(r);
    ASSERT_TRUE(stream);
    EXPECT_EQ(*stream, t);

    auto v = json::parse_buffered(text);
    ASSERT_TRUE(v) << v.error().display();
    auto buffered = deserialize_track_content(std::move(v).value());
    ASSERT_TRUE(buffered) << buffered.error().display();
    EXPECT_EQ(*buffered, t);
  }
}

TEST(TrackRoundTrip, NonFiniteNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Track t = minimal_track();
  t.position.heading_deg = nan;
  t.position.speed_knots = inf;
  t.trail = {pos(1, 2, at())};
  t.trail[0].altitude_m = -inf;
  // The check looks at latitude and longitude, also in the trail. The optional numbers may be NaN
  // or infinite, since they are written as null and come back unset.
  EXPECT_TRUE(has_finite_coordinates(t));
  auto back = deserialize_track_json(track_to_json(t));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(back->position.heading_deg, std::nullopt);
  EXPECT_EQ(back->position.speed_knots, std::nullopt);
  EXPECT_EQ(back->trail[0].altitude_m, std::nullopt);

  // The unary plus turns each captureless lambda into a function pointer; without it the three
  // would have different types and the list's type could not be deduced.
  for (auto bad : {+[](Track& x) { x.position.latitude = std::numeric_limits<double>::quiet_NaN(); },
                   +[](Track& x) { x.position.longitude = -std::numeric_limits<double>::infinity(); },
                   +[](Track& x) { x.trail[0].latitude = std::numeric_limits<double>::infinity(); }}) {
    Track u = t;
    bad(u);
    EXPECT_FALSE(has_finite_coordinates(u));
    auto r = deserialize_track_json(track_to_json(u));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "invalid type: null, expected f64");
  }
}

}  // namespace
}  // namespace brelmor::model
