/*
 * Feeds JSON envelopes that already stand as a value tree to read_client_message_content and
 * compares the message, or the exact error text, that comes out. Each text goes through
 * json::parse_buffered first, and the tree is then moved into the reader, so one tree serves one
 * reading. Errors on this path have no line or column. The last test goes through the text reader
 * instead, which adds the position once the held payload turns out to be faulty.
 */
#include "sync/buffered_envelope.h"

#include <gtest/gtest.h>

#include <string>

#include "brelmor/client/sync/client_message_json.h"

namespace brelmor::client::sync {
namespace {

using M = ClientMessage;

// Reads `text` into a value tree first, as a batch element held before its
// type is, then the message from the tree.
std::string error_of(std::string_view text) {
  auto tree = json::parse_buffered(text);
  // A fatal GoogleTest assertion needs a function returning void, so this one only records the
  // failure, and the return below keeps an empty result from being dereferenced.
  EXPECT_TRUE(tree.has_value()) << text;
  if (!tree) return "<bad json>";
  auto m = read_client_message_content(std::move(*tree));
  // An empty string stands for an accepted message, so it cannot match a listed error.
  return m ? std::string() : m.error().display();
}

TEST(BufferedEnvelope, ReadsEveryFormOfTheTextEnvelope) {
  const ClientMessage del{M::TrackDelete{"a"}};
  for (std::string_view text : {R"({"type":"track_delete","payload":{"track_id":"a"}})",
                                R"({"payload":{"track_id":"a"},"type":"track_delete"})",
                                R"({"x":1,"payload":{"track_id":"a"},"y":[],"type":"track_delete","z":{}})",
                                R"(["track_delete",{"track_id":"a"}])",
                                R"({"type":{"track_delete":null},"payload":{"track_id":"a"}})"}) {
    auto tree = json::parse_buffered(text);
    ASSERT_TRUE(tree.has_value());
    auto m = read_client_message_content(std::move(*tree));
    ASSERT_TRUE(m.has_value()) << text << ": " << m.error().display();
    EXPECT_EQ(*m, del);
  }
  // The kind without payload takes a missing payload or null. In the map form of the tag, {} also
  // passes as the empty content, while {} as the payload itself is refused in the error table
  // below.
  for (std::string_view text : {R"({"type":"request_sync"})", R"({"type":{"request_sync":{}}})",
                                R"({"payload":null,"type":"request_sync"})", R"(["request_sync",null])"}) {
    auto tree = json::parse_buffered(text);
    ASSERT_TRUE(tree.has_value());
    auto m = read_client_message_content(std::move(*tree));
    ASSERT_TRUE(m.has_value()) << text << ": " << m.error().display();
    EXPECT_EQ(*m, (ClientMessage{M::RequestSync{}}));
  }
}

TEST(BufferedEnvelope, ErrorsCarryNoPositionOfTheirOwn) {
  const std::string tags =
      "one of `register`, `heartbeat`, `track_upsert`, `track_delete`, `zone_upsert`, `zone_delete`, "
      "`send_chat`, `request_sync`, `set_viewport`, `sync_since`, `offline_batch`";
  // The errors are std::string because some rows append `tags`. Several texts differ from the
  // direct text reading: a third array element is a length error here and trailing characters
  // there.
  const std::pair<std::string_view, std::string> cases[] = {
      {"5", "invalid type: integer `5`, expected adjacently tagged enum ClientMessage"},
      {"null", "invalid type: null, expected adjacently tagged enum ClientMessage"},
      {"[]", "invalid length 0, expected adjacently tagged enum ClientMessage"},
      {R"(["request_sync"])", "invalid length 1, expected adjacently tagged enum ClientMessage"},
      {R"(["request_sync",null,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"([{"request_sync":null},null])", "invalid type: map, expected variant identifier"},
      {R"(["nope",null])", "unknown variant `nope`, expected " + tags},
      {"{}", "missing field `type`"},
      {R"({"payload":1})", "missing field `type`"},
      {R"({"type":"track_delete"})", "missing field `payload`"},
      {R"({"type":"track_delete","type":"track_delete"})", "duplicate field `type`"},
      {R"({"payload":1,"payload":1,"type":"track_delete"})", "duplicate field `payload`"},
      {R"({"payload":{"track_id":"a"},"type":"track_delete","type":"x"})", "duplicate field `type`"},
      {R"({"type":"track_delete","payload":{"track_id":"a"},"payload":2})", "duplicate field `payload`"},
      {R"({"type":2,"payload":{}})", "invalid type: integer `2`, expected string or map"},
      {R"({"type":{},"payload":{}})", "invalid value: map, expected map with a single key"},
      {R"({"type":{"request_sync":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"type":"Request_sync"})", "unknown variant `Request_sync`, expected " + tags},
      {R"({"type":"request_sync","payload":{}})", "invalid type: map, expected unit variant ClientMessage::RequestSync"},
      {R"({"type":"track_delete","payload":[]})",
       "invalid type: sequence, expected struct variant ClientMessage::TrackDelete"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(error_of(text), error) << text;
}

TEST(BufferedEnvelope, TheEnclosingTextReadingPlacesTheError) {
  // A batch held before its type: its element's error gets the place where
  // the whole message ended.
  auto m = read_client_message_text(R"({"payload":{"ops":[{"type":"track_delete"}]},"type":"offline_batch"})");
  ASSERT_FALSE(m.has_value());
  // Column 68 is the last brace of the 68-character text, although the faulty element already ends
  // at column 42.
  EXPECT_EQ(m.error().display(), "missing field `payload` at line 1 column 68");
}

}  // namespace
}  // namespace brelmor::client::sync
