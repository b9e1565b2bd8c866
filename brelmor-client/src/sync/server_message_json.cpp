/*
 * Turns the server's sync messages from JSON into ServerMessage values and back. On reading, the
 * envelope reader matches the `type` text against the tag table and passes on a kind number, which
 * two parallel switches map to a payload reader: one takes the payload straight from the text, the
 * other takes a value buffered beforehand. The result lands in an optional owned by the entry
 * function, which moves it out on success. On writing, a visitor picks the payload form from the
 * variant alternative held. Tag table, expected texts, both switches and the variant share one
 * numbering, so a new message must take the same position in each of them.
 */
#include "brelmor/client/sync/server_message_json.h"

#include <optional>
#include <utility>

#include "brelmor/core/json/envelope.h"
#include "brelmor/core/json/read.h"
#include "brelmor/core/json/writer.h"
#include "brelmor/core/mission/mission_writer.h"
#include "brelmor/core/model/chat_json.h"
#include "brelmor/core/model/position_json.h"
#include "brelmor/core/model/track_json.h"
#include "brelmor/core/model/zone_json.h"
#include "sync/message_reading.h"

namespace brelmor::client::sync {

using json::BufferedValue;
using json::Field;
using json::Presence;
using json::RecordSpec;
using json::Status;
using json::TextReader;
using S = ServerMessage;
using Reading = detail::MessageReading<ServerMessage>;
using detail::Overloaded;
using detail::write_text_object;

// The variant index doubles as the position in the tag table: index 2 is TrackUpdate, so the third
// tag must be its name. Reordering either side alone would send messages under the wrong type.
std::string_view ServerMessage::tag() const { return kServerMessageTags[kind.index()]; }

namespace {

// The kind numbers handed to the payload switches are positions in this same table, so the tag()
// written and the kind read back agree.
constexpr json::EnvelopeSpec kEnvelopeSpec{"ServerMessage", kServerMessageTags};

// Expected texts of the struct-shaped payloads, by kind (empty: a record or
// list payload, whose reader has its own).
constexpr std::string_view kShapeExpected[] = {
    "struct variant ServerMessage::Welcome",   "struct variant ServerMessage::SyncState", "",
    "struct variant ServerMessage::TrackRemoved", "",
    "struct variant ServerMessage::ZoneRemoved", "",
    "struct variant ServerMessage::MissionRemoved", "",
    "struct variant ServerMessage::BubbleRemoved", "", "", "",
    "struct variant ServerMessage::UnitConnected", "struct variant ServerMessage::SyncDelta",
    "struct variant ServerMessage::Error"};

// Shortens the tables below: FIELD(S::Error, code, required) becomes BRELMOR_JSON_FIELD(S::Error,
// code, Presence::required, false). write_payload spells the same field names by hand, so renaming
// a member here means changing its key there too.
#define FIELD(Type, member, presence) BRELMOR_JSON_FIELD(Type, member, Presence::presence, false)

// Like the other spec functions, it builds its table once, on the first call, and hands out a
// reference to a function-local static. The reference therefore stays valid after the call, and
// concurrent first calls are serialized by the language.
const RecordSpec<S::Welcome>& welcome_spec() {
  static const Field<S::Welcome> fields[] = {FIELD(S::Welcome, server_version, required),
                                             FIELD(S::Welcome, session_id, required),
                                             FIELD(S::Welcome, assigned_callsign, required)};
  static const RecordSpec<S::Welcome> spec{"Welcome", fields, false};
  return spec;
}

// Zones alone are defaulted, so a state without them is still accepted, while one lacking tracks,
// clients, recent_messages or server_time is refused. The writer puts zones out in every case,
// even as an empty array.
const RecordSpec<S::SyncState>& sync_state_spec() {
  static const Field<S::SyncState> fields[] = {
      FIELD(S::SyncState, tracks, required), FIELD(S::SyncState, clients, required),
      FIELD(S::SyncState, recent_messages, required), FIELD(S::SyncState, zones, defaulted),
      FIELD(S::SyncState, server_time, required)};
  static const RecordSpec<S::SyncState> spec{"SyncState", fields, false};
  return spec;
}

// Reads what write_text_object writes for this message, {"track_id": "..."}; the id is required,
// so an empty object is an error. The zone, mission and bubble removals follow the same pattern
// with their own key.
const RecordSpec<S::TrackRemoved>& track_removed_spec() {
  static const Field<S::TrackRemoved> fields[] = {FIELD(S::TrackRemoved, track_id, required)};
  static const RecordSpec<S::TrackRemoved> spec{"TrackRemoved", fields, false};
  return spec;
}

const RecordSpec<S::ZoneRemoved>& zone_removed_spec() {
  static const Field<S::ZoneRemoved> fields[] = {FIELD(S::ZoneRemoved, zone_id, required)};
  static const RecordSpec<S::ZoneRemoved> spec{"ZoneRemoved", fields, false};
  return spec;
}

const RecordSpec<S::MissionRemoved>& mission_removed_spec() {
  static const Field<S::MissionRemoved> fields[] = {FIELD(S::MissionRemoved, mission_id, required)};
  static const RecordSpec<S::MissionRemoved> spec{"MissionRemoved", fields, false};
  return spec;
}

const RecordSpec<S::BubbleRemoved>& bubble_removed_spec() {
  static const Field<S::BubbleRemoved> fields[] = {FIELD(S::BubbleRemoved, bubble_id, required)};
  static const RecordSpec<S::BubbleRemoved> spec{"BubbleRemoved", fields, false};
  return spec;
}

const RecordSpec<S::UnitConnected>& unit_connected_spec() {
  static const Field<S::UnitConnected> fields[] = {FIELD(S::UnitConnected, client_id, required),
                                                   FIELD(S::UnitConnected, callsign, required)};
  static const RecordSpec<S::UnitConnected> spec{"UnitConnected", fields, false};
  return spec;
}

// Both zone lists are defaulted and may be missing; the track lists, messages and server_time may
// not.
const RecordSpec<S::SyncDelta>& sync_delta_spec() {
  static const Field<S::SyncDelta> fields[] = {
      FIELD(S::SyncDelta, tracks, required),          FIELD(S::SyncDelta, removed_track_ids, required),
      FIELD(S::SyncDelta, recent_messages, required), FIELD(S::SyncDelta, zones, defaulted),
      FIELD(S::SyncDelta, removed_zone_ids, defaulted), FIELD(S::SyncDelta, server_time, required)};
  static const RecordSpec<S::SyncDelta> spec{"SyncDelta", fields, false};
  return spec;
}

const RecordSpec<S::Error>& error_spec() {
  static const Field<S::Error> fields[] = {FIELD(S::Error, code, required), FIELD(S::Error, message, required)};
  static const RecordSpec<S::Error> spec{"Error", fields, false};
  return spec;
}

#undef FIELD

// Does the work of Reading::record_payload for the one message that holds its record through a
// unique_ptr: the mission is moved to the heap first. A mission that was read successfully thus
// always gives a non-null pointer.
template <class R>
json::ReadResult<ServerMessage> mission_payload(R&& result) {
  if (!result) return Unexpected{std::move(result).error()};
  return ServerMessage{S::MissionUpdate{std::make_unique<mission::Mission>(std::move(*result))}};
}

}  // namespace

// Reads a payload while the text reader stands on it, which requires the type to be known already.
// Even-numbered kinds up to 12, and 11, carry a bare record or list and use that type's own
// reader; the rest are structs described by a spec. kShapeExpected is indexed only inside the
// cases 0 to 15, so an unknown kind reaches the default without touching the table.
json::ReadResult<ServerMessage> read_server_message_payload_stream(size_t kind, TextReader& r) {
  switch (kind) {
    case 0: return Reading::struct_payload(r, welcome_spec(), kShapeExpected[kind]);
    case 1: return Reading::struct_payload(r, sync_state_spec(), kShapeExpected[kind]);
    case 2: return Reading::record_payload<S::TrackUpdate>(model::deserialize_track_stream(r));
    case 3: return Reading::struct_payload(r, track_removed_spec(), kShapeExpected[kind]);
    case 4: return Reading::record_payload<S::ZoneUpdate>(model::deserialize_zone_stream(r));
    case 5: return Reading::struct_payload(r, zone_removed_spec(), kShapeExpected[kind]);
    case 6: return mission_payload(mission::deserialize_mission_stream(r));
    case 7: return Reading::struct_payload(r, mission_removed_spec(), kShapeExpected[kind]);
    case 8: return Reading::record_payload<S::BubbleUpdate>(mission::deserialize_bubble_stream(r));
    case 9: return Reading::struct_payload(r, bubble_removed_spec(), kShapeExpected[kind]);
    case 10: return Reading::record_payload<S::BroadcastChat>(model::deserialize_chat_stream(r));
    case 11: return Reading::record_payload<S::AlertBroadcast>(model::deserialize_alert_stream(r));
    case 12: return Reading::record_payload<S::ClientListUpdate>(mission::deserialize_client_device_list_stream(r));
    case 13: return Reading::struct_payload(r, unit_connected_spec(), kShapeExpected[kind]);
    case 14: return Reading::struct_payload(r, sync_delta_spec(), kShapeExpected[kind]);
    case 15: return Reading::struct_payload(r, error_spec(), kShapeExpected[kind]);
    default: return Reading::fail(json::custom_error("unknown message kind"));
  }
}

// Twin of the stream switch for a payload met before its type, when no reader could be chosen yet.
// The buffered value is consumed by the single case that runs. Each case must yield the same
// alternative as its twin, or a message would decode differently depending on the order of its
// keys.
json::ReadResult<ServerMessage> read_server_message_payload_content(size_t kind, BufferedValue&& v) {
  switch (kind) {
    case 0: return Reading::struct_payload(std::move(v), welcome_spec(), kShapeExpected[kind]);
    case 1: return Reading::struct_payload(std::move(v), sync_state_spec(), kShapeExpected[kind]);
    case 2: return Reading::record_payload<S::TrackUpdate>(model::deserialize_track_content(std::move(v)));
    case 3: return Reading::struct_payload(std::move(v), track_removed_spec(), kShapeExpected[kind]);
    case 4: return Reading::record_payload<S::ZoneUpdate>(model::deserialize_zone_content(std::move(v)));
    case 5: return Reading::struct_payload(std::move(v), zone_removed_spec(), kShapeExpected[kind]);
    case 6: return mission_payload(mission::deserialize_mission_content(std::move(v)));
    case 7: return Reading::struct_payload(std::move(v), mission_removed_spec(), kShapeExpected[kind]);
    case 8: return Reading::record_payload<S::BubbleUpdate>(mission::deserialize_bubble_content(std::move(v)));
    case 9: return Reading::struct_payload(std::move(v), bubble_removed_spec(), kShapeExpected[kind]);
    case 10: return Reading::record_payload<S::BroadcastChat>(model::deserialize_chat_content(std::move(v)));
    case 11: return Reading::record_payload<S::AlertBroadcast>(model::deserialize_alert_content(std::move(v)));
    case 12: {
      auto devices = mission::deserialize_client_device_list_content(std::move(v));
      return Reading::record_payload<S::ClientListUpdate>(std::move(devices));
    }
    case 13: return Reading::struct_payload(std::move(v), unit_connected_spec(), kShapeExpected[kind]);
    case 14: return Reading::struct_payload(std::move(v), sync_delta_spec(), kShapeExpected[kind]);
    case 15: return Reading::struct_payload(std::move(v), error_spec(), kShapeExpected[kind]);
    default: return Reading::fail(json::custom_error("unknown message kind"));
  }
}

namespace {

// The readers keep a reference to `out`, so it must outlive them; both callers hold it as a local
// for the whole envelope read.
json::EnvelopeReaders server_readers(std::optional<ServerMessage>& out) {
  auto readers = Reading::readers(out, read_server_message_payload_stream, read_server_message_payload_content);
  // Every server message carries data: readers.absent stays unset, so a
  // missing payload is "missing field `payload`" whatever the tag.
  return readers;
}

}  // namespace

json::ReadResult<ServerMessage> read_server_message(TextReader& r) {
  std::optional<ServerMessage> out;
  if (auto e = json::read_envelope(r, kEnvelopeSpec, server_readers(out)); !e.ok()) return Unexpected{std::move(e).error()};
  // Safe to dereference only because success implies a payload was read: with no `absent` reader a
  // missing payload is an error, and keep() fills `out` whenever it reports success.
  return std::move(*out);
}

// Same path as read_server_message, but starting from the text of a whole frame. The session calls
// it for each text frame and, on an error, logs it and skips the frame.
json::ReadResult<ServerMessage> decode_server_message(std::string_view frame) {
  std::optional<ServerMessage> out;
  if (auto e = json::read_envelope_text(frame, kEnvelopeSpec, server_readers(out)); !e.ok()) {
    return Unexpected{std::move(e).error()};
  }
  // Moved rather than copied, since a MissionUpdate owns its mission through a unique_ptr.
  return std::move(*out);
}

// ---- Writing (the server's side, for the test server and the tests) ----

namespace {

void write_alert(json::Writer& w, const model::Alert& a) {
  w.begin_object();
  w.key("id");
  w.string(a.id);
  w.key("level");
  w.string(model::alert_level_name(a.level));
  w.key("title");
  w.string(a.title);
  w.key("message");
  w.string(a.message);
  // Without a position the key is left out altogether, not written as null.
  if (a.position) {
    w.key("position");
    model::write_position_json(w, *a.position);
  }
  w.key("timestamp");
  w.date(a.timestamp);
  w.end_object();
}

// Writes key and array together, so it must be called inside an open object. An empty list still
// gives its key with [].
void write_texts(json::Writer& w, std::string_view key, const std::vector<std::string>& texts) {
  w.key(key);
  w.begin_array();
  for (const auto& t : texts) w.string(t);
  w.end_array();
}

void write_tracks(json::Writer& w, const std::vector<model::Track>& tracks) {
  w.key("tracks");
  w.begin_array();
  for (const auto& t : tracks) model::write_track_json(w, t);
  w.end_array();
}

// Writes no key, unlike the list helpers around it: the list is the entire payload of a
// ClientListUpdate, but sits under "clients" in a SyncState, where the caller writes the key.
void write_devices(json::Writer& w, const std::vector<mission::ClientDevice>& devices) {
  w.begin_array();
  for (const auto& d : devices) {
    // The device writer appends straight to the output string, past the Writer's own calls. This
    // call is what tells the Writer that an element begins, so it has to come before each device.
    w.raw({});
    mission::write_client_device_json(w.out(), d);
  }
  w.end_array();
}

void write_chats(json::Writer& w, const std::vector<model::ChatMessage>& messages) {
  w.key("recent_messages");
  w.begin_array();
  for (const auto& m : messages) model::write_chat_message_json(w, m);
  w.end_array();
}

void write_zones(json::Writer& w, const std::vector<model::TacticalZone>& zones) {
  w.key("zones");
  w.begin_array();
  for (const auto& z : zones) model::write_zone_json(w, z);
  w.end_array();
}

// Every alternative needs a lambda here or the visit does not compile; the reading switches have
// no such check and must be extended by hand. Record messages write the bare record as payload, so
// a TrackUpdate gives the track's own object with no "track" key around it, as record_payload
// expects.
void write_payload(json::Writer& w, const ServerMessage& m) {
  std::visit(Overloaded{
                 [&](const S::Welcome& p) {
                   w.begin_object();
                   w.key("server_version");
                   w.string(p.server_version);
                   w.key("session_id");
                   w.string(p.session_id);
                   w.key("assigned_callsign");
                   w.string(p.assigned_callsign);
                   w.end_object();
                 },
                 [&](const S::SyncState& p) {
                   w.begin_object();
                   write_tracks(w, p.tracks);
                   w.key("clients");
                   write_devices(w, p.clients);
                   write_chats(w, p.recent_messages);
                   write_zones(w, p.zones);
                   w.key("server_time");
                   w.date(p.server_time);
                   w.end_object();
                 },
                 [&](const S::TrackUpdate& p) { model::write_track_json(w, p.track); },
                 [&](const S::TrackRemoved& p) { write_text_object(w, "track_id", p.track_id); },
                 [&](const S::ZoneUpdate& p) { model::write_zone_json(w, p.zone); },
                 [&](const S::ZoneRemoved& p) { write_text_object(w, "zone_id", p.zone_id); },
                 [&](const S::MissionUpdate& p) {
                   // The pointer may be empty in a message built in code, and is checked before it
                   // is followed.
                   if (p.mission) mission::write_mission_json(w, *p.mission);
                   else w.null();
                 },
                 [&](const S::MissionRemoved& p) { write_text_object(w, "mission_id", p.mission_id); },
                 [&](const S::BubbleUpdate& p) { mission::write_bubble_json(w, p.bubble); },
                 [&](const S::BubbleRemoved& p) { write_text_object(w, "bubble_id", p.bubble_id); },
                 [&](const S::BroadcastChat& p) { model::write_chat_message_json(w, p.message); },
                 [&](const S::AlertBroadcast& p) { write_alert(w, p.alert); },
                 [&](const S::ClientListUpdate& p) { write_devices(w, p.clients); },
                 [&](const S::UnitConnected& p) {
                   w.begin_object();
                   w.key("client_id");
                   w.string(p.client_id);
                   w.key("callsign");
                   w.string(p.callsign);
                   w.end_object();
                 },
                 [&](const S::SyncDelta& p) {
                   w.begin_object();
                   write_tracks(w, p.tracks);
                   write_texts(w, "removed_track_ids", p.removed_track_ids);
                   write_chats(w, p.recent_messages);
                   write_zones(w, p.zones);
                   write_texts(w, "removed_zone_ids", p.removed_zone_ids);
                   w.key("server_time");
                   w.date(p.server_time);
                   w.end_object();
                 },
                 [&](const S::Error& p) {
                   w.begin_object();
                   w.key("code");
                   w.string(p.code);
                   w.key("message");
                   w.string(p.message);
                   w.end_object();
                 },
             },
             m.kind);
}

}  // namespace

// Puts the type first, so a reader knows the kind when it reaches the payload and can read it in
// place. Tag and payload both derive from m.kind and cannot disagree.
void write_server_message(std::string& out, const ServerMessage& m) {
  json::Writer w(out);
  w.begin_object();
  w.key("type");
  w.string(m.tag());
  w.key("payload");
  write_payload(w, m);
  w.end_object();
}

// The same envelope with its keys swapped, {"payload": ..., "type": ...}, which makes the reader
// buffer the payload and go through read_server_message_payload_content. Both forms of one message
// should decode to equal values.
void write_server_message_payload_first(std::string& out, const ServerMessage& m) {
  json::Writer w(out);
  w.begin_object();
  w.key("payload");
  write_payload(w, m);
  w.key("type");
  w.string(m.tag());
  w.end_object();
}

}  // namespace brelmor::client::sync
