// JSON forms of ChatMessage, ChatChannel and Alert: the writers of the local
// answers and of send_chat, and the readers of sync payloads, request bodies
// and the server's channel list.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/core/json/read.h"
#include "brelmor/core/model/chat.h"
#include "brelmor/core/model/position_json.h"

namespace brelmor::json {
template <>
struct EnumNames<model::ChatPriority> {
  static constexpr std::array<std::string_view, 3> kNames = {"normal", "high", "flash"};
};
template <>
struct EnumNames<model::AlertLevel> {
  static constexpr std::array<std::string_view, 3> kNames = {"info", "warning", "critical"};
};
template <>
struct RecordReader<model::ChatMessage> {
  static const RecordSpec<model::ChatMessage>& spec();
};
template <>
struct RecordReader<model::ChatChannel> {
  static const RecordSpec<model::ChatChannel>& spec();
};
template <>
struct RecordReader<model::Alert> {
  static const RecordSpec<model::Alert>& spec();
};
}  // namespace brelmor::json

namespace brelmor::model {

// "position_ref" only when present, never null.
void write_chat_message_json(std::string& out, const ChatMessage& m);
void write_chat_message_json(json::Writer& w, const ChatMessage& m);
// [message,…]; "[]" when empty.
void write_chat_messages_json(std::string& out, std::span<const ChatMessage> messages);
void write_chat_channel_json(std::string& out, const ChatChannel& c);
void write_chat_channels_json(std::string& out, std::span<const ChatChannel> channels);

json::ReadResult<ChatMessage> deserialize_chat_stream(json::TextReader& r);
json::ReadResult<ChatMessage> deserialize_chat_content(json::BufferedValue&& v);
json::ReadResult<std::vector<ChatMessage>> read_chat_messages_stream(json::TextReader& r);
json::ReadResult<std::vector<ChatMessage>> read_chat_messages_content(json::BufferedValue&& v);
json::ReadResult<ChatPriority> read_chat_priority_stream(json::TextReader& r);
json::ReadResult<ChatPriority> read_chat_priority_content(json::BufferedValue&& v);

json::ReadResult<Alert> deserialize_alert_stream(json::TextReader& r);
json::ReadResult<Alert> deserialize_alert_content(json::BufferedValue&& v);
json::ReadResult<AlertLevel> read_alert_level_stream(json::TextReader& r);
json::ReadResult<AlertLevel> read_alert_level_content(json::BufferedValue&& v);
// The field number of an alert member: 0..5 in declaration order, 6 for any
// other name (its value is skipped).
size_t visit_alert_field(std::string_view name);

// The whole body of the server's channel list: a JSON array of channels.
json::ReadResult<std::vector<ChatChannel>> read_chat_channels_json(std::string_view whole_text);

}  // namespace brelmor::model
