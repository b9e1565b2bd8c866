/*
 * Turns client messages into JSON text and back, each as an envelope of a tag and a payload.
 * Writing first looks for coordinates that are not finite, then visits the variant to write the
 * payload of its kind. Reading leaves the envelope to a shared reader, which turns the tag into
 * its index in the tag table; that index selects how the payload is read, from running text or
 * from a buffered value. The order of the tag table, the variant's alternatives, the table of
 * expected texts and the cases of both payload switches must therefore agree. Batches call back
 * into the whole process for each message they hold.
 */
#include "brelmor/client/sync/client_message_json.h"

#include <utility>

#include "brelmor/core/json/envelope.h"
#include "brelmor/core/json/read.h"
#include "brelmor/core/json/writer.h"
#include "brelmor/core/model/chat_json.h"
#include "brelmor/core/model/position_json.h"
#include "brelmor/core/model/track_json.h"
#include "brelmor/core/model/zone_json.h"
#include "sync/buffered_envelope.h"
#include "sync/message_reading.h"

namespace brelmor::client::sync {

using json::BufferedValue;
using json::Field;
using json::Presence;
using json::RecordSpec;
using json::Status;
using json::TextReader;
using M = ClientMessage;
using Reading = detail::MessageReading<ClientMessage>;
using detail::Overloaded;
using detail::write_text_object;

// The variant's index is used directly as the place in the tag table, so a new kind must be added
// at the same position in both.
std::string_view ClientMessage::tag() const { return kClientMessageTags[kind.index()]; }

// ---- Writing ----

namespace {

// An absent value keeps its key and is written as null, so the object has the same members either
// way.
void write_optional_text(json::Writer& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  if (v) w.string(*v);
  else w.null();
}

// Writes one envelope, and calls itself for the messages of a batch, so a nested message looks
// just like one sent alone. Nothing is checked here: client_message_to_json runs
// check_client_message before it comes this way.
void write_message(json::Writer& w, const ClientMessage& m) {
  w.begin_object();
  w.key("type");
  w.string(m.tag());
  // This kind has no payload member at all, which absent_payload accepts on the way back. Its
  // empty case in the visit below is never reached, but std::visit needs every alternative to be
  // handled.
  if (std::holds_alternative<M::RequestSync>(m.kind)) {
    w.end_object();
    return;
  }
  w.key("payload");
  std::visit(Overloaded{
                 [&](const M::Register& p) {
                   w.begin_object();
                   w.key("client_id");
                   w.string(p.client_id);
                   w.key("callsign");
                   w.string(p.callsign);
                   write_optional_text(w, "token", p.token);
                   w.end_object();
                 },
                 [&](const M::Heartbeat& p) {
                   w.begin_object();
                   w.key("client_id");
                   w.string(p.client_id);
                   w.key("battery_percent");
                   if (p.battery_percent) w.integer(static_cast<uint64_t>(*p.battery_percent));
                   else w.null();
                   w.key("gps_fix");
                   w.boolean(p.gps_fix);
                   w.key("ais_active");
                   w.boolean(p.ais_active);
                   w.key("position");
                   if (p.position) model::write_position_sync(w, *p.position);
                   else w.null();
                   w.end_object();
                 },
                 [&](const M::TrackUpsert& p) { model::write_track_json(w, p.track); },
                 [&](const M::TrackDelete& p) { write_text_object(w, "track_id", p.track_id); },
                 [&](const M::ZoneUpsert& p) { model::write_zone_json(w, p.zone); },
                 [&](const M::ZoneDelete& p) { write_text_object(w, "zone_id", p.zone_id); },
                 [&](const M::SendChat& p) { model::write_chat_message_json(w, p.message); },
                 [&](const M::RequestSync&) {},
                 [&](const M::SetViewport& p) {
                   w.begin_object();
                   w.key("min_lat");
                   w.number(p.min_lat);
                   w.key("min_lon");
                   w.number(p.min_lon);
                   w.key("max_lat");
                   w.number(p.max_lat);
                   w.key("max_lon");
                   w.number(p.max_lon);
                   w.end_object();
                 },
                 [&](const M::SyncSince& p) {
                   w.begin_object();
                   w.key("since");
                   if (p.since) w.date(*p.since);
                   else w.null();
                   w.end_object();
                 },
                 [&](const M::OfflineBatch& p) {
                   w.begin_object();
                   w.key("ops");
                   w.begin_array();
                   // Each operation is written with its own tag and payload, as read_ops_text and
                   // read_ops_buffered expect to find it.
                   for (const ClientMessage& op : p.ops) write_message(w, op);
                   w.end_array();
                   w.end_object();
                 },
             },
             m.kind);
  w.end_object();
}

}  // namespace

void write_client_message(std::string& out, const ClientMessage& m) {
  json::Writer w(out);
  write_message(w, m);
}

// JSON has no notation for NaN or infinity, so a track that holds one is refused before any text
// is made. Batches are searched at every depth, and the first bad track ends the search with its
// id in the message. The other kinds pass without a look at their numbers.
BasicStatus<MessageWriteError> check_client_message(const ClientMessage& m) {
  if (const auto* up = std::get_if<M::TrackUpsert>(&m.kind)) {
    if (!model::has_finite_coordinates(up->track)) {
      return MessageWriteError{"Coordonnées non finies dans la piste " + up->track.id};
    }
  } else if (const auto* batch = std::get_if<M::OfflineBatch>(&m.kind)) {
    for (const ClientMessage& op : batch->ops) {
      if (auto e = check_client_message(op); !e.ok()) return e;
    }
  }
  return {};
}

Expected<std::string, MessageWriteError> client_message_to_json(const ClientMessage& m) {
  // The whole message is checked before the first character is written, so a failure deep in a
  // batch leaves no half-made text.
  if (auto e = check_client_message(m); !e.ok()) return Unexpected{std::move(e).error()};
  std::string out;
  // A starting capacity only: longer messages make the string grow as usual.
  out.reserve(128);
  write_client_message(out, m);
  return out;
}

Expected<TextFrame, MessageWriteError> encode_client_message(ClientMessage m) {
  auto text = client_message_to_json(m);
  if (!text) return Unexpected{std::move(text).error()};
  return TextFrame{std::move(*text)};
}

// ---- Reading ----

namespace {

// A tag's position in this list is the kind number handed to the payload readers. The name ends up
// in error texts, such as "adjacently tagged enum ClientMessage" from the buffered envelope.
constexpr json::EnvelopeSpec kEnvelopeSpec{"ClientMessage", kClientMessageTags};

// The expected text of a payload that does not have its kind's shape.
constexpr std::string_view kShapeExpected[] = {
    "struct variant ClientMessage::Register",  "struct variant ClientMessage::Heartbeat",
    "struct Track",                            "struct variant ClientMessage::TrackDelete",
    "struct TacticalZone",                     "struct variant ClientMessage::ZoneDelete",
    "struct ChatMessage",                      "unit variant ClientMessage::RequestSync",
    "struct variant ClientMessage::SetViewport", "struct variant ClientMessage::SyncSince",
    "struct variant ClientMessage::OfflineBatch"};

// Shortens the field tables below and is undefined after the last of them. The presence is given
// as a bare word, so "required" becomes Presence::required.
#define FIELD(Type, member, presence) BRELMOR_JSON_FIELD(Type, member, Presence::presence, false)

// The fields and the spec are local statics, made once at the first call and kept until the
// program ends, so the returned reference stays valid. The fields come first because the spec is
// built from them. The other spec functions follow the same pattern.
const RecordSpec<M::Register>& register_spec() {
  static const Field<M::Register> fields[] = {FIELD(M::Register, client_id, required),
                                              FIELD(M::Register, callsign, required),
                                              FIELD(M::Register, token, optional)};
  static const RecordSpec<M::Register> spec{"Register", fields, false};
  return spec;
}

// The two optional fields are the ones write_message may write as null, when the battery level or
// the position is unknown.
const RecordSpec<M::Heartbeat>& heartbeat_spec() {
  static const Field<M::Heartbeat> fields[] = {
      FIELD(M::Heartbeat, client_id, required), FIELD(M::Heartbeat, battery_percent, optional),
      FIELD(M::Heartbeat, gps_fix, required), FIELD(M::Heartbeat, ais_active, required),
      FIELD(M::Heartbeat, position, optional)};
  static const RecordSpec<M::Heartbeat> spec{"Heartbeat", fields, false};
  return spec;
}

const RecordSpec<M::TrackDelete>& track_delete_spec() {
  static const Field<M::TrackDelete> fields[] = {FIELD(M::TrackDelete, track_id, required)};
  static const RecordSpec<M::TrackDelete> spec{"TrackDelete", fields, false};
  return spec;
}

const RecordSpec<M::ZoneDelete>& zone_delete_spec() {
  static const Field<M::ZoneDelete> fields[] = {FIELD(M::ZoneDelete, zone_id, required)};
  static const RecordSpec<M::ZoneDelete> spec{"ZoneDelete", fields, false};
  return spec;
}

const RecordSpec<M::SetViewport>& set_viewport_spec() {
  static const Field<M::SetViewport> fields[] = {
      FIELD(M::SetViewport, min_lat, required), FIELD(M::SetViewport, min_lon, required),
      FIELD(M::SetViewport, max_lat, required), FIELD(M::SetViewport, max_lon, required)};
  static const RecordSpec<M::SetViewport> spec{"SetViewport", fields, false};
  return spec;
}

// Its only field is optional, matching the null that write_message puts there when no date is set.
const RecordSpec<M::SyncSince>& sync_since_spec() {
  static const Field<M::SyncSince> fields[] = {FIELD(M::SyncSince, since, optional)};
  static const RecordSpec<M::SyncSince> spec{"SyncSince", fields, false};
  return spec;
}

// `ops`: an array of whole messages, each with its own envelope.
Status read_ops_text(TextReader& r, M::OfflineBatch& out) {
  // The type is checked before the array is opened, so that the error can say a sequence was
  // expected.
  if (r.peek() != json::Peek::array) return r.invalid_type_here("a sequence");
  if (auto e = r.begin_array(); !e.ok()) return e;
  // The loop only appends, so anything the vector already held must go first.
  out.ops.clear();
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::move(more).error();
    // A false value means the closing bracket was reached, which is the one successful way out of
    // the loop. An empty array comes here at once and gives an empty batch.
    if (!*more) return {};
    // This reads a whole message, envelope included, and may lead back here: a batch can hold
    // another batch. An error in one operation ends the reading of them all.
    auto op = read_client_message(r);
    if (!op) return std::move(op).error();
    out.ops.push_back(std::move(*op));
  }
}

// Does the work of read_ops_text for an array that is already in memory. Its size is known, so the
// room is reserved once, and each element is moved into its reader rather than copied.
Status read_ops_buffered(BufferedValue&& v, M::OfflineBatch& out) {
  auto* items = std::get_if<BufferedValue::Array>(&v.v);
  if (!items) return json::invalid_type(v.describe(), "a sequence");
  out.ops.clear();
  out.ops.reserve(items->size());
  for (auto& item : *items) {
    auto op = read_client_message_content(std::move(item));
    if (!op) return std::move(op).error();
    out.ops.push_back(std::move(*op));
  }
  return {};
}

// The field is spelled out instead of using FIELD because its value needs the two functions above,
// one for running text and one for a buffered value.
const RecordSpec<M::OfflineBatch>& offline_batch_spec() {
  static const Field<M::OfflineBatch> fields[] = {
      Field<M::OfflineBatch>{"ops", Presence::required, false, read_ops_text, read_ops_buffered, nullptr}};
  static const RecordSpec<M::OfflineBatch> spec{"OfflineBatch", fields, false};
  return spec;
}

#undef FIELD

}  // namespace

// Reads the payload for a kind number that the envelope took from the tag. Kinds 2, 4 and 6 carry
// a record of the model and use that record's own reader; 7 has no content, and the others are
// read by their field tables. The expected texts are indexed only inside the cases, so a number
// past 10 goes to the default without touching that table.
json::ReadResult<ClientMessage> read_client_message_payload_stream(size_t kind, TextReader& r) {
  switch (kind) {
    case 0: return Reading::struct_payload(r, register_spec(), kShapeExpected[kind]);
    case 1: return Reading::struct_payload(r, heartbeat_spec(), kShapeExpected[kind]);
    case 2: return Reading::record_payload<M::TrackUpsert>(model::deserialize_track_stream(r));
    case 3: return Reading::struct_payload(r, track_delete_spec(), kShapeExpected[kind]);
    case 4: return Reading::record_payload<M::ZoneUpsert>(model::deserialize_zone_stream(r));
    case 5: return Reading::struct_payload(r, zone_delete_spec(), kShapeExpected[kind]);
    case 6: return Reading::record_payload<M::SendChat>(model::deserialize_chat_stream(r));
    case 7:
      // A payload that is present must be null for this kind; even an empty object is refused. A
      // payload left out altogether goes to absent_payload instead.
      if (r.peek() != json::Peek::null_) return Reading::fail(r.invalid_type_here(kShapeExpected[kind]));
      if (auto e = r.read_null(); !e.ok()) return Reading::fail(std::move(e).error());
      return ClientMessage{M::RequestSync{}};
    case 8: return Reading::struct_payload(r, set_viewport_spec(), kShapeExpected[kind]);
    case 9: return Reading::struct_payload(r, sync_since_spec(), kShapeExpected[kind]);
    case 10: return Reading::struct_payload(r, offline_batch_spec(), kShapeExpected[kind]);
    default: return Reading::fail(json::custom_error("unknown message kind"));
  }
}

// The counterpart of read_client_message_payload_stream for a payload held in memory. Its cases
// must match the other's number for number, or a message would be read differently depending on
// the route it took.
json::ReadResult<ClientMessage> read_client_message_payload_content(size_t kind, BufferedValue&& v) {
  switch (kind) {
    case 0: return Reading::struct_payload(std::move(v), register_spec(), kShapeExpected[kind]);
    case 1: return Reading::struct_payload(std::move(v), heartbeat_spec(), kShapeExpected[kind]);
    case 2: return Reading::record_payload<M::TrackUpsert>(model::deserialize_track_content(std::move(v)));
    case 3: return Reading::struct_payload(std::move(v), track_delete_spec(), kShapeExpected[kind]);
    case 4: return Reading::record_payload<M::ZoneUpsert>(model::deserialize_zone_content(std::move(v)));
    case 5: return Reading::struct_payload(std::move(v), zone_delete_spec(), kShapeExpected[kind]);
    case 6: return Reading::record_payload<M::SendChat>(model::deserialize_chat_content(std::move(v)));
    case 7:
      if (!v.is_null()) return Reading::fail(json::invalid_type(v.describe(), kShapeExpected[kind]));
      return ClientMessage{M::RequestSync{}};
    case 8: return Reading::struct_payload(std::move(v), set_viewport_spec(), kShapeExpected[kind]);
    case 9: return Reading::struct_payload(std::move(v), sync_since_spec(), kShapeExpected[kind]);
    case 10: return Reading::struct_payload(std::move(v), offline_batch_spec(), kShapeExpected[kind]);
    default: return Reading::fail(json::custom_error("unknown message kind"));
  }
}

namespace {

// Only request_sync may leave its payload out.
Status absent_payload(size_t kind, std::optional<ClientMessage>& out) {
  // 7 is the number that both payload switches give to RequestSync, so it has to move with them if
  // the tags are reordered.
  if (kind != 7) return json::missing_field("payload");
  out = ClientMessage{M::RequestSync{}};
  return {};
}

}  // namespace

json::ReadResult<ClientMessage> read_client_message(TextReader& r) {
  std::optional<ClientMessage> out;
  auto readers = Reading::readers(out, read_client_message_payload_stream, read_client_message_payload_content);
  // Set after the other readers are made, so that absent_payload decides what a missing payload
  // means for each kind.
  readers.absent = [&](size_t kind) { return absent_payload(kind, out); };
  if (auto e = json::read_envelope(r, kEnvelopeSpec, readers); !e.ok()) return Unexpected{std::move(e).error()};
  // The value is taken without a test, which relies on a successful envelope having called one of
  // the readers that fill it.
  return std::move(*out);
}

// read_client_message stops where its message ends, as it must inside a batch. A text that stands
// alone has to end there too, so anything left over turns a good message into an error.
json::ReadResult<ClientMessage> read_client_message_text(std::string_view text) {
  TextReader r(text);
  auto m = read_client_message(r);
  if (!m) return m;
  if (auto e = r.expect_end(); !e.ok()) return Unexpected{std::move(e).error()};
  return m;
}

// Reads one message from a buffered value; read_ops_buffered calls it for each operation. The two
// lambdas put their result in the local variable by reference, and read_buffered_envelope succeeds
// only after one of them did, so the final dereference finds a message.
json::ReadResult<ClientMessage> read_client_message_content(BufferedValue&& v) {
  std::optional<ClientMessage> out;
  detail::BufferedEnvelopeReaders readers;
  readers.payload = [&](size_t kind, BufferedValue&& p) {
    return Reading::keep(read_client_message_payload_content(kind, std::move(p)), out);
  };
  readers.absent = [&](size_t kind) { return absent_payload(kind, out); };
  if (auto e = detail::read_buffered_envelope(std::move(v), kEnvelopeSpec, readers); !e.ok()) return Unexpected{std::move(e).error()};
  return std::move(*out);
}

}  // namespace brelmor::client::sync
