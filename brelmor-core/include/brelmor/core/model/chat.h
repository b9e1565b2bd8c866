// The written traffic: ChatMessage, ChatChannel (defined by the server) and
// Alert (read only, turned into a chat message). Plain values; no text is
// trimmed, limited or checked here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/core/datetime.h"
#include "brelmor/core/model/position.h"

namespace brelmor::model {

enum class ChatPriority : uint8_t { normal, high, flash };
enum class AlertLevel : uint8_t { info, warning, critical };

std::string_view chat_priority_name(ChatPriority p);
std::string_view alert_level_name(AlertLevel l);

struct ChatMessage {
  std::string id;
  std::string sender_id;
  std::string sender_callsign;
  std::string channel;
  std::string text;
  std::optional<Position> position_ref;
  ChatPriority priority = ChatPriority::normal;
  DateTime created_at;

  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

struct ChatChannel {
  std::string id;
  std::string name;
  std::vector<std::string> member_ids;
  std::string created_by;
  DateTime created_at;

  friend bool operator==(const ChatChannel&, const ChatChannel&) = default;
};

struct Alert {
  std::string id;
  AlertLevel level = AlertLevel::info;
  std::string title;
  std::string message;
  std::optional<Position> position;
  DateTime timestamp;

  friend bool operator==(const Alert&, const Alert&) = default;
};

// The channel every unit hears.
inline constexpr std::string_view GENERAL_CHANNEL = "GENERAL";

}  // namespace brelmor::model
