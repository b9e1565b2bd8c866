/*
 * Keeps a bounded, time-ordered list of chat messages, turns alerts into chat messages and makes
 * random version 4 UUIDs. Merging recognises duplicates by ID alone, so messages need distinct
 * IDs.
 */
#include "brelmor/core/model/message_list.h"

#include <algorithm>
#include <random>
#include <unordered_set>

namespace brelmor::model {

void merge_chat_messages(std::vector<ChatMessage>& list, std::vector<ChatMessage> incoming) {
  std::unordered_set<std::string> ids;
  ids.reserve(list.size() + incoming.size());
  for (const ChatMessage& m : list) ids.insert(m.id);
  for (ChatMessage& m : incoming) {
    // insert reports false for an ID already seen, so the first copy stays and a later one with
    // the same ID is dropped, even if its text differs.
    if (ids.insert(m.id).second) list.push_back(std::move(m));
  }
  // The stable sort keeps messages with equal times in list order.
  std::stable_sort(list.begin(), list.end(),
                   [](const ChatMessage& a, const ChatMessage& b) { return a.created_at < b.created_at; });
  // After sorting, the oldest messages are at the front, so they are the ones cut.
  if (list.size() > MAX_RECENT_MESSAGES) list.erase(list.begin(), list.end() - MAX_RECENT_MESSAGES);
}

ChatMessage alert_to_chat_message(const Alert& alert, std::string id, DateTime now) {
  ChatMessage m;
  m.id = std::move(id);
  m.sender_id = "PC";
  m.sender_callsign = "ALERTE";
  m.channel = std::string(GENERAL_CHANNEL);
  m.text = "\xE2\x9A\xA0 ";  // ⚠
  m.text += alert.title;
  m.text += " \xE2\x80\x94 ";  // —
  m.text += alert.message;
  m.priority = ChatPriority::flash;
  m.created_at = now;
  return m;
}

// Reuses the alert's ID, so merging the same alert twice adds one message.
ChatMessage alert_to_chat_message(const Alert& alert) {
  ChatMessage m = alert_to_chat_message(alert, alert.id, DateTime::now());
  m.position_ref = alert.position;
  return m;
}

std::string random_uuid_v4() {
  // Each thread seeds its own generator once, so no lock is needed.
  static thread_local std::mt19937_64 gen = [] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }();
  uint64_t hi = gen(), lo = gen();
  hi = (hi & ~0xF000ull) | 0x4000ull;                        // version 4
  lo = (lo & ~(0xC000ull << 48)) | (0x8000ull << 48);       // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  // Writes count hex digits downward from from_nibble, where 0 is the lowest: put(hi, 3, 4) starts
  // with the version digit 4.
  auto put = [&](uint64_t v, int from_nibble, int count) {
    for (int i = 0; i < count; ++i) s += hex[(v >> (4 * (from_nibble - i))) & 0xF];
  };
  put(hi, 15, 8);
  s += '-';
  put(hi, 7, 4);
  s += '-';
  put(hi, 3, 4);
  s += '-';
  put(lo, 15, 4);
  s += '-';
  put(lo, 11, 12);
  return s;
}

}  // namespace brelmor::model
