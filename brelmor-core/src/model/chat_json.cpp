/*
 * Converts chat messages, channels and alerts between JSON and their structs. Reading is driven by
 * the field tables: the entry points choose a target type and a source, and the record reader does
 * the rest. Writing is done by hand, appending to a string, so the functions below must keep
 * commas and key spellings right themselves and agree with the tables. Arrays are built by calling
 * the single-record writer for each element.
 */
#include "brelmor/core/model/chat_json.h"

#include "model/read_helpers.h"
#include "model/write_helpers.h"

namespace brelmor::json {

// position_ref is the one member that may be missing; an absent priority is an error and does not
// fall back to normal.
const RecordSpec<model::ChatMessage>& RecordReader<model::ChatMessage>::spec() {
  using model::ChatMessage;
  static const Field<ChatMessage> fields[] = {
      BRELMOR_JSON_FIELD(ChatMessage, id, Presence::required, false),
      BRELMOR_JSON_FIELD(ChatMessage, sender_id, Presence::required, false),
      BRELMOR_JSON_FIELD(ChatMessage, sender_callsign, Presence::required, false),
      BRELMOR_JSON_FIELD(ChatMessage, channel, Presence::required, false),
      BRELMOR_JSON_FIELD(ChatMessage, text, Presence::required, false),
      BRELMOR_JSON_FIELD(ChatMessage, position_ref, Presence::optional, false),
      BRELMOR_JSON_FIELD(ChatMessage, priority, Presence::required, false),
      BRELMOR_JSON_FIELD(ChatMessage, created_at, Presence::required, false),
  };
  static const RecordSpec<ChatMessage> s{"ChatMessage", fields};
  return s;
}

// Here member_ids is required, so a channel without members must still carry an empty array, which
// is what write_chat_channel_json produces.
const RecordSpec<model::ChatChannel>& RecordReader<model::ChatChannel>::spec() {
  using model::ChatChannel;
  static const Field<ChatChannel> fields[] = {
      BRELMOR_JSON_FIELD(ChatChannel, id, Presence::required, false),
      BRELMOR_JSON_FIELD(ChatChannel, name, Presence::required, false),
      BRELMOR_JSON_FIELD(ChatChannel, member_ids, Presence::required, false),
      BRELMOR_JSON_FIELD(ChatChannel, created_by, Presence::required, false),
      BRELMOR_JSON_FIELD(ChatChannel, created_at, Presence::required, false),
  };
  static const RecordSpec<ChatChannel> s{"ChatChannel", fields};
  return s;
}

// The order of these entries also fixes the indexes that visit_alert_field returns.
const RecordSpec<model::Alert>& RecordReader<model::Alert>::spec() {
  using model::Alert;
  static const Field<Alert> fields[] = {
      BRELMOR_JSON_FIELD(Alert, id, Presence::required, false),
      BRELMOR_JSON_FIELD(Alert, level, Presence::required, false),
      BRELMOR_JSON_FIELD(Alert, title, Presence::required, false),
      BRELMOR_JSON_FIELD(Alert, message, Presence::required, false),
      BRELMOR_JSON_FIELD(Alert, position, Presence::optional, false),
      BRELMOR_JSON_FIELD(Alert, timestamp, Presence::required, false),
  };
  static const RecordSpec<Alert> s{"Alert", fields};
  return s;
}

}  // namespace brelmor::json

namespace brelmor::model {

// Appends to the writer's own buffer through the string overload, so both overloads give the same
// text for a message.
void write_chat_message_json(json::Writer& w, const ChatMessage& m) {
  w.raw({});  // lets the writer place its comma or colon
  write_chat_message_json(w.out(), m);
}

void write_chat_message_json(std::string& out, const ChatMessage& m) {
  out += '{';
  // The last argument marks the first member of the object, which takes no comma; the later calls
  // leave it out and so get one.
  detail::string_member(out, "id", m.id, true);
  detail::string_member(out, "sender_id", m.sender_id);
  detail::string_member(out, "sender_callsign", m.sender_callsign);
  detail::string_member(out, "channel", m.channel);
  detail::string_member(out, "text", m.text);
  // The field writer called here starts with its key and adds no comma, so the comma is placed by
  // hand. With the check in front, a message without a position omits the key, and the writer's
  // null branch is not reached from here.
  if (m.position_ref) {
    out += ',';
    write_opt_position_response_field(out, "position_ref", m.position_ref);
  }
  detail::string_member(out, "priority", chat_priority_name(m.priority));
  out += ",\"created_at\":";
  detail::date_value(out, m.created_at);
  out += '}';
}

// The comma goes before each element but the first, so an empty span gives [] and no trailing
// comma can appear.
void write_chat_messages_json(std::string& out, std::span<const ChatMessage> messages) {
  out += '[';
  for (size_t i = 0; i < messages.size(); ++i) {
    if (i) out += ',';
    write_chat_message_json(out, messages[i]);
  }
  out += ']';
}

void write_chat_channel_json(std::string& out, const ChatChannel& c) {
  out += '{';
  detail::string_member(out, "id", c.id, true);
  detail::string_member(out, "name", c.name);
  // The IDs are bare strings without keys, so they go through append_string and the loop handles
  // the commas. Channel IDs {"a","b"} give "member_ids":["a","b"].
  out += ",\"member_ids\":[";
  for (size_t i = 0; i < c.member_ids.size(); ++i) {
    if (i) out += ',';
    json::append_string(out, c.member_ids[i]);
  }
  out += ']';
  detail::string_member(out, "created_by", c.created_by);
  out += ",\"created_at\":";
  detail::date_value(out, c.created_at);
  out += '}';
}

void write_chat_channels_json(std::string& out, std::span<const ChatChannel> channels) {
  out += '[';
  for (size_t i = 0; i < channels.size(); ++i) {
    if (i) out += ',';
    write_chat_channel_json(out, channels[i]);
  }
  out += ']';
}

// The stream readers take the value from the reader's current position, so they can be used in the
// middle of a larger document.
json::ReadResult<ChatMessage> deserialize_chat_stream(json::TextReader& r) { return detail::read_stream<ChatMessage>(r); }
// The content readers consume the buffered value, so the caller must not rely on it afterwards.
json::ReadResult<ChatMessage> deserialize_chat_content(json::BufferedValue&& v) {
  return detail::read_content<ChatMessage>(std::move(v));
}
json::ReadResult<std::vector<ChatMessage>> read_chat_messages_stream(json::TextReader& r) {
  return detail::read_stream<std::vector<ChatMessage>>(r);
}
json::ReadResult<std::vector<ChatMessage>> read_chat_messages_content(json::BufferedValue&& v) {
  return detail::read_content<std::vector<ChatMessage>>(std::move(v));
}
// Reads a bare priority value, not a message that contains one.
json::ReadResult<ChatPriority> read_chat_priority_stream(json::TextReader& r) {
  return detail::read_stream<ChatPriority>(r);
}
json::ReadResult<ChatPriority> read_chat_priority_content(json::BufferedValue&& v) {
  return detail::read_content<ChatPriority>(std::move(v));
}

json::ReadResult<Alert> deserialize_alert_stream(json::TextReader& r) { return detail::read_stream<Alert>(r); }
json::ReadResult<Alert> deserialize_alert_content(json::BufferedValue&& v) {
  return detail::read_content<Alert>(std::move(v));
}
json::ReadResult<AlertLevel> read_alert_level_stream(json::TextReader& r) { return detail::read_stream<AlertLevel>(r); }
json::ReadResult<AlertLevel> read_alert_level_content(json::BufferedValue&& v) {
  return detail::read_content<AlertLevel>(std::move(v));
}

// Looks the name up in the alert table by exact, case-sensitive comparison and returns its
// position there. An unknown name gives the table's size, so the caller must compare with that
// before using the result as an index: "title" gives 2, while "Title" gives 6.
size_t visit_alert_field(std::string_view name) {
  const auto& fields = json::RecordReader<Alert>::spec().fields;
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return i;
  return fields.size();
}

// Takes the complete document as text, unlike the stream readers above, which work on a reader the
// caller already holds.
json::ReadResult<std::vector<ChatChannel>> read_chat_channels_json(std::string_view whole_text) {
  return json::read_json<std::vector<ChatChannel>>(whole_text);
}

}  // namespace brelmor::model
