/*
 * Checks that chat messages and channels are written as JSON with a fixed member order, and that
 * they and alerts are read from objects or from positional arrays, with exact messages for refused
 * texts. Message texts come from message_members() with one member swapped. The message and alert
 * tables go through both_errors, which reads a text once directly and once from a buffered value,
 * so the two readers are held to the same answers unless a case says otherwise.
 */
#include "brelmor/core/model/chat_json.h"

#include <gtest/gtest.h>

#include "model/json_fixtures.h"
#include "model/model_fixtures.h"

namespace brelmor::model {
namespace {

using testing::at;
using testing::both_errors;
using testing::object;
using testing::pos;
using testing::replace_member;

// Listed in the order the writer uses, so the joined object serves both as input for the readers
// and as the exact expected output. An absent position_ref has no member here.
std::vector<std::string> message_members() {
  return {R"("id":"MSG-1")",       R"("sender_id":"CLI-0a1b2c")", R"("sender_callsign":"ALPHA")",
          R"("channel":"GENERAL")", R"("text":"Bonjour")",        R"("priority":"normal")",
          R"("created_at":"2026-10-04T10:00:00Z")"};
}

// The record that message_members() spells out; change both together. Priority is not set, so the
// tests rely on its default being normal.
ChatMessage message() {
  ChatMessage m;
  m.id = "MSG-1";
  m.sender_id = "CLI-0a1b2c";
  m.sender_callsign = "ALPHA";
  m.channel = "GENERAL";
  m.text = "Bonjour";
  m.created_at = at();
  return m;
}

// Gives the template both_errors a callable with one fixed argument type and passes the buffered
// value on as an rvalue.
auto chat_content = [](json::BufferedValue&& v) { return deserialize_chat_content(std::move(v)); };

TEST(ChatMessageJson, WrittenFormAndRoundTrip) {
  ChatMessage m = message();
  std::string s;
  write_chat_message_json(s, m);
  EXPECT_EQ(s, object(message_members()));

  // Fills in the optional position, which must appear between text and priority, and an empty
  // text, which is still written.
  m.position_ref = pos(48, -4, at());
  m.priority = ChatPriority::flash;
  m.text = "";
  // 1000 nanoseconds are one microsecond, written below as six digits: 10:00:00.000001Z.
  m.created_at = at(0, 1000);
  // The writers append, so the earlier text has to go before the next comparison.
  s.clear();
  write_chat_message_json(s, m);
  EXPECT_EQ(s, R"({"id":"MSG-1","sender_id":"CLI-0a1b2c","sender_callsign":"ALPHA","channel":"GENERAL","text":"",)"
               R"("position_ref":{"latitude":48.0,"longitude":-4.0,"timestamp":"2026-10-04T10:00:00Z"},)"
               R"("priority":"flash","created_at":"2026-10-04T10:00:00.000001Z"})");
  json::TextReader r(s);
  auto back = deserialize_chat_stream(r);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, m);

  std::string list;
  std::vector<ChatMessage> none;
  write_chat_messages_json(list, none);
  EXPECT_EQ(list, "[]");
  std::vector<ChatMessage> two = {m, m};
  write_chat_messages_json(list, two);
  // The list string was not cleared, so the "[]" of the empty list still stands in front: the list
  // writer appends too.
  EXPECT_EQ(list, "[][" + s + "," + s + "]");
}

// Covers the forms a sender may choose: a null position, unknown members, a priority as a one-key
// map, and the message as an array of eight elements.
TEST(ChatMessageJson, AcceptedForms) {
  // The replacement is spliced in as plain text, so it may carry several members at once, such as
  // text followed by position_ref.
  auto with = [](const std::string& name, const std::string& member) {
    return object(replace_member(message_members(), name, member));
  };
  struct Case {
    std::string text;
    ChatMessage expected;
  };
  ChatMessage high = message();
  high.priority = ChatPriority::high;
  Case cases[] = {
      {with("text", R"("text":"Bonjour","position_ref":null,"unknown":[1,{"a":null}])"), message()},
      {with("priority", R"("priority":{"high":null})"), high},
      {R"(["MSG-1","CLI-0a1b2c","ALPHA","GENERAL","Bonjour",null,"normal","2026-10-04T10:00:00Z"])", message()},
  };
  for (const auto& c : cases) {
    auto [stream, buffered] = both_errors(c.text, deserialize_chat_stream, chat_content);
    EXPECT_EQ(stream, "") << c.text;
    EXPECT_EQ(buffered, "") << c.text;
    // both_errors returns messages only, so comparing the record takes another read with a fresh
    // reader.
    json::TextReader r(c.text);
    EXPECT_EQ(*deserialize_chat_stream(r), c.expected);
  }
}

// An empty replacement drops the member. Of several missing members the first in declared order is
// named: an object with only text reports id.
TEST(ChatMessageJson, RefusedForms) {
  auto with = [](const std::string& name, const std::string& member) {
    return object(replace_member(message_members(), name, member));
  };
  const std::string priorities = "expected one of `normal`, `high`, `flash`";
  // An empty buffered_error means that both readers give the same message. They differ for the
  // priority 1: the stream reader says only that a value was expected, while the buffered one can
  // name the integer it holds.
  struct Case {
    std::string text, stream_error, buffered_error;
  } cases[] = {
      {with("priority", ""), "missing field `priority`", ""},
      {R"({"text":"x"})", "missing field `id`", ""},
      {with("channel", ""), "missing field `channel`", ""},
      {with("text", R"("text":"a","text":"a")"), "duplicate field `text`", ""},
      {with("text", R"("text":"a","position_ref":null,"position_ref":null)"), "duplicate field `position_ref`", ""},
      {with("priority", R"("priority":"NORMAL")"), "unknown variant `NORMAL`, " + priorities, ""},
      {with("priority", R"("priority":"urgent")"), "unknown variant `urgent`, " + priorities, ""},
      {with("priority", R"("priority":1)"), "expected value", "invalid type: integer `1`, expected string or map"},
      {with("text", R"("text":null)"), "invalid type: null, expected a string", ""},
      {with("created_at", R"("created_at":5)"),
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string", ""},
      {"true", "invalid type: boolean `true`, expected struct ChatMessage", ""},
      {R"(["MSG-1","CLI-0a1b2c","ALPHA","GENERAL","Bonjour",null,"normal"])",
       "invalid length 7, expected struct ChatMessage with 8 elements", ""},
      // Without the null, the priority name stands where a position is due.
      {R"(["MSG-1","CLI-0a1b2c","ALPHA","GENERAL","Bonjour","normal","2026-10-04T10:00:00Z"])",
       "invalid type: string \"normal\", expected struct Position", ""},
  };
  for (const auto& c : cases) {
    auto [stream, buffered] = both_errors(c.text, deserialize_chat_stream, chat_content);
    EXPECT_EQ(stream, c.stream_error) << c.text;
    EXPECT_EQ(buffered, c.buffered_error.empty() ? c.stream_error : c.buffered_error) << c.text;
  }
}

// One bad element refuses the whole list: the first message is valid, the second lacks its
// channel, and no partial list comes back.
TEST(ChatMessageJson, ListsFailAsAWhole) {
  std::string one = object(message_members());
  std::string bad = "[" + one + "," + object(replace_member(message_members(), "channel", "")) + "]";
  json::TextReader r(bad);
  auto list = read_chat_messages_stream(r);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message, "missing field `channel`");
  auto v = json::parse_buffered("[" + one + "]");
  ASSERT_TRUE(v);
  auto ok = read_chat_messages_content(std::move(v).value());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 1u);

  // The priority reader accepts the one-key map on its own as well, not just inside a message.
  json::TextReader p(R"({"flash":null})");
  EXPECT_EQ(*read_chat_priority_stream(p), ChatPriority::flash);
}

TEST(ChatChannelJson, ListReadAndWritten) {
  // The first channel is an object with an unknown member, the second an array in member order;
  // the spaces around the list must be accepted.
  std::string body =
      R"( [{"id":"CH-1","name":"Ops","member_ids":[],"created_by":"admin","created_at":"2026-10-04T10:00:00Z","x":1},)"
      R"(["CH-2","Bord",["CLI-000001","CLI-000002"],"bob","2026-10-04T10:00:00.5Z"]] )";
  auto channels = read_chat_channels_json(body);
  ASSERT_TRUE(channels) << channels.error().display();
  ASSERT_EQ(channels->size(), 2u);
  EXPECT_EQ((*channels)[1].member_ids, (std::vector<std::string>{"CLI-000001", "CLI-000002"}));
  std::string out;
  write_chat_channels_json(out, *channels);
  // Both channels come out as objects, the unknown member is gone, and the half second is written
  // with three digits, .500.
  EXPECT_EQ(out, R"([{"id":"CH-1","name":"Ops","member_ids":[],"created_by":"admin","created_at":"2026-10-04T10:00:00Z"},)"
                 R"({"id":"CH-2","name":"Bord","member_ids":["CLI-000001","CLI-000002"],"created_by":"bob",)"
                 R"("created_at":"2026-10-04T10:00:00.500Z"}])");
  auto again = read_chat_channels_json(out);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *channels);

  // This reader takes a whole body, so text after the closing bracket is an error, unlike the
  // surrounding spaces accepted above.
  struct Case {
    std::string text, error;
  } cases[] = {
      {R"([{"id":"CH-1","name":"Ops","member_ids":[],"created_at":"2026-10-04T10:00:00Z"}])",
       "missing field `created_by`"},
      {R"({"id":"CH-1"})", "invalid type: map, expected a sequence"},
      {R"([["CH-1","Ops",[]]])", "invalid length 3, expected struct ChatChannel with 5 elements"},
      {R"([1])", "invalid type: integer `1`, expected struct ChatChannel"},
      {R"([] x)", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto r = read_chat_channels_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }
}

TEST(AlertJson, ReadInBothOrders) {
  auto alert_content = [](json::BufferedValue&& v) { return deserialize_alert_content(std::move(v)); };
  // Kept apart from the timestamp so that a position can be placed between the two, where the
  // array form has it as fifth element.
  const std::string base = R"("id":"AL-1","level":"warning","title":"T","message":"M")";
  const std::string ts = R"("timestamp":"2026-10-04T10:00:00Z")";
  struct Case {
    std::string text, error;
  } cases[] = {
      {"{" + base + "," + ts + "}", ""},
      {"{" + base + ",\"position\":null," + ts + "}", ""},
      {R"(["AL-1","warning","T","M",null,"2026-10-04T10:00:00Z"])", ""},
      {R"({"id":"AL-1","level":"warning","message":"M",)" + ts + "}", "missing field `title`"},
      {R"({"id":"AL-1","level":"error","title":"T","message":"M",)" + ts + "}",
       "unknown variant `error`, expected one of `info`, `warning`, `critical`"},
      {R"(["AL-1","warning","T","M",null])", "invalid length 5, expected struct Alert with 6 elements"},
      {"null", "invalid type: null, expected struct Alert"},
  };
  for (const auto& c : cases) {
    auto [stream, buffered] = both_errors(c.text, deserialize_alert_stream, alert_content);
    EXPECT_EQ(stream, c.error) << c.text;
    EXPECT_EQ(buffered, c.error) << c.text;
  }
  // The timestamp member is used twice, once inside the position and once for the alert, so the
  // inner one must not count as a duplicate of the outer.
  std::string with_position = "{" + base + ",\"position\":{\"latitude\":1,\"longitude\":2," + ts + "}," + ts + "}";
  json::TextReader rp(with_position);
  auto a = deserialize_alert_stream(rp);
  ASSERT_TRUE(a) << a.error().display();
  EXPECT_EQ(a->level, AlertLevel::warning);
  ASSERT_TRUE(a->position.has_value());
  EXPECT_EQ(a->position->longitude, 2.0);

  json::TextReader level(R"({"critical":null})");
  EXPECT_EQ(*read_alert_level_stream(level), AlertLevel::critical);
}

// A known name gives its place in declared order, 0 to 5. Any other name tested gives 6, one past
// the last; the match is case-sensitive, so "Title" is unknown.
TEST(AlertJson, VisitField) {
  const char* names[] = {"id", "level", "title", "message", "position", "timestamp"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(visit_alert_field(names[i]), i);
  EXPECT_EQ(visit_alert_field("Title"), 6u);
  EXPECT_EQ(visit_alert_field(""), 6u);
}

}  // namespace
}  // namespace brelmor::model
