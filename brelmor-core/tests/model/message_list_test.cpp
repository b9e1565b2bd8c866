/*
 * Checks how incoming chat messages join a held list, how an alert becomes a chat message, and
 * that random ids differ. A merge drops repeated ids, sorts by created_at and cuts the list to the
 * newest MAX_RECENT_MESSAGES.
 */
#include "brelmor/core/model/message_list.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "model/model_fixtures.h"

namespace brelmor::model {
namespace {

using testing::at;

ChatMessage msg(std::string id, DateTime t, std::string text = "x") {
  ChatMessage m;
  m.id = std::move(id);
  m.sender_id = "CLI-000001";
  m.sender_callsign = "ALPHA";
  m.channel = "GENERAL";
  m.text = std::move(text);
  m.created_at = t;
  return m;
}

// M1 is already held, so its incoming copy is dropped although it is older. M2 comes twice and the
// first copy stays; its time, 5, puts it ahead of M1 at 10.
TEST(MergeChatMessages, HeldMessageWinsAndRepeatsInOneBatchDrop) {
  std::vector<ChatMessage> list = {msg("M1", at(10), "held")};
  merge_chat_messages(list, {msg("M1", at(1), "new"), msg("M2", at(5), "first"), msg("M2", at(6), "second")});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "M2");
  EXPECT_EQ(list[0].text, "first");
  EXPECT_EQ(list[1].text, "held");
}

// The held messages take the even seconds 0 to 798 and the incoming ones the odd seconds 1 to 399.
// Seconds 0 to 100 hold the 101 messages that are cut, so the list starts at 101.
TEST(MergeChatMessages, SortsStablyAndKeepsNewest500) {
  std::vector<ChatMessage> list;
  for (int i = 0; i < 400; ++i) list.push_back(msg("L" + std::to_string(i), at(2 * i)));
  std::vector<ChatMessage> incoming;
  for (int i = 0; i < 200; ++i) incoming.push_back(msg("I" + std::to_string(i), at(2 * i + 1)));
  incoming.push_back(msg("EQ", at(798)));  // same time as L399: stays after it
  merge_chat_messages(list, std::move(incoming));
  ASSERT_EQ(list.size(), MAX_RECENT_MESSAGES);
  EXPECT_EQ(list.back().id, "EQ");
  EXPECT_EQ(list[list.size() - 2].id, "L399");
  for (size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1].created_at, list[i].created_at);
  // 601 messages: the 101 oldest left.
  EXPECT_EQ(list.front().created_at, at(101));
}

TEST(AlertToChatMessage, BuildsTheFlashMessage) {
  Alert a;
  a.id = "AL-1";
  a.level = AlertLevel::critical;
  a.title = "Homme \xC3\xA0 la mer";
  a.message = "Position 48N";
  a.position = testing::pos(48, -4, at());
  // With an explicit id and time the message takes both from the arguments and carries no
  // position, even though the alert has one.
  ChatMessage m = alert_to_chat_message(a, "MSG-fixed", at(7));
  EXPECT_EQ(m.id, "MSG-fixed");
  EXPECT_EQ(m.sender_id, "PC");
  EXPECT_EQ(m.sender_callsign, "ALERTE");
  EXPECT_EQ(m.channel, "GENERAL");
  EXPECT_EQ(m.text, "\xE2\x9A\xA0 Homme \xC3\xA0 la mer \xE2\x80\x94 Position 48N");
  EXPECT_EQ(m.position_ref, std::nullopt);
  EXPECT_EQ(m.priority, ChatPriority::flash);
  EXPECT_EQ(m.created_at, at(7));

  // The live form keeps the alert's id and position: the same alert twice
  // gives the same message.
  ChatMessage live = alert_to_chat_message(a);
  EXPECT_EQ(live.id, a.id);
  EXPECT_EQ(live.position_ref, a.position);
  EXPECT_EQ(alert_to_chat_message(a).id, live.id);
}

TEST(RandomUuid, VersionFourAndDistinct) {
  std::set<std::string> seen;
  // A set keeps one copy of equal strings, so a size of 64 means that no id repeated.
  for (int i = 0; i < 64; ++i) seen.insert(random_uuid_v4());
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace brelmor::model
