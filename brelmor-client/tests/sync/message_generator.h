// Builds varied client and server messages of every kind from a seed, on
// top of the mission records' generator: tracks, chat messages, alerts and
// the messages' own payloads, with absent and present optional values.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "../../../brelmor-core/tests/mission/record_generator.h"
#include "brelmor/client/sync/messages.h"

namespace brelmor::client::testing {

using model::AlertLevel;
using model::ChatPriority;
using model::TrackKind;

// Builds each message by drawing its fields one after another from the inherited generator, so the
// values a seed gives depend on the order of the draws: a field added or moved changes those that
// come after it. The kind numbers of server_message have to follow the order of the variant, which
// the JSON tests check through index().
class MessageGenerator : public mission::testing::RecordGenerator {
 public:
  using RecordGenerator::RecordGenerator;

  // The text is drawn only when the chance comes up, so an absent value also shifts the draws that
  // follow.
  std::optional<std::string> maybe_text() { return chance(50) ? std::optional<std::string>(text()) : std::nullopt; }

  model::Track track(size_t max_trail = 6) {
    model::Track t;
    t.id = text();
    // The casts from a number are unchecked: when an enum gains or loses a value, the bound given
    // to count has to change with it.
    t.track_type = static_cast<TrackKind>(count(4));
    t.classification = static_cast<model::Affiliation>(count(4));
    t.label = text();
    t.callsign = maybe_text();
    if (chance(50)) t.mmsi = static_cast<uint32_t>(count(UINT32_MAX));
    t.vessel_type = maybe_text();
    t.position = position();
    // The length is drawn before the points; a length of zero leaves the trail empty and draws
    // nothing more.
    t.trail.resize(count(max_trail));
    for (auto& p : t.trail) p = position();
    t.remarks = maybe_text();
    t.stanag1166 = maybe_text();
    t.nationality = maybe_text();
    t.source_id = text();
    t.modified_by = maybe_text();
    t.created_by = maybe_text();
    t.photos.resize(count(3));
    // A braced list is evaluated left to right, so the two texts and the date are drawn in the
    // same order whatever the compiler.
    for (auto& p : t.photos) p = {text(), text(), date()};
    t.updated_at = date();
    return t;
  }

  model::ChatMessage chat() {
    model::ChatMessage m;
    m.id = text();
    m.sender_id = text();
    m.sender_callsign = text();
    m.channel = text();
    m.text = text(60);
    if (chance(50)) m.position_ref = position();
    m.priority = static_cast<ChatPriority>(count(2));
    m.created_at = date();
    return m;
  }

  model::Alert alert() {
    model::Alert a;
    a.id = text();
    a.level = static_cast<AlertLevel>(count(2));
    a.title = text();
    a.message = text(60);
    if (chance(50)) a.position = position();
    a.timestamp = date();
    return a;
  }

  // The elements are default-constructed first and then assigned, so `make` runs once for each of
  // them, after the length is drawn.
  template <class T, class F>
  std::vector<T> list(size_t max, F make) {
    std::vector<T> out(count(max));
    for (auto& x : out) x = make();
    return out;
  }

  // One client message of the kind numbered `kind`; batches nest up to
  // `depth` levels.
  sync::ClientMessage client_message(size_t kind, int depth = 2) {
    using M = sync::ClientMessage;
    switch (kind) {
      case 0: return {M::Register{text(), text(), maybe_text()}};
      case 1: {
        M::Heartbeat h{text(), std::nullopt, chance(50), chance(50), std::nullopt};
        // The bound is the top of the byte's range, not 100, so values that are no real percentage
        // are produced too.
        if (chance(50)) h.battery_percent = static_cast<uint8_t>(count(255));
        if (chance(50)) h.position = position();
        return {h};
      }
      case 2: return {M::TrackUpsert{track()}};
      case 3: return {M::TrackDelete{text()}};
      case 4: return {M::ZoneUpsert{zone()}};
      case 5: return {M::ZoneDelete{text()}};
      case 6: return {M::SendChat{chat()}};
      case 7: return {M::RequestSync{}};
      case 8: return {M::SetViewport{number(), number(), number(), number()}};
      case 9: return {M::SyncSince{chance(50) ? std::optional<DateTime>(date()) : std::nullopt}};
      default: {
        M::OfflineBatch b;
        // At depth zero the batch stays empty, which ends the recursion. With the default depth of
        // 2 a batch can hold a batch that holds a batch, and that innermost one has no ops.
        size_t n = depth > 0 ? count(4) : 0;
        for (size_t i = 0; i < n; ++i) b.ops.push_back(client_message(count(10), depth - 1));
        return {std::move(b)};
      }
    }
  }

  sync::ServerMessage server_message(size_t kind) {
    using S = sync::ServerMessage;
    // The case numbers are the indexes of the variant: 0 is Welcome, 6 is MissionUpdate, and 15 or
    // anything above falls to Error. A new kind needs a case of its own, or it comes out as an
    // Error.
    switch (kind) {
      case 0: return {S::Welcome{text(), text(), text()}};
      case 1:
        return {S::SyncState{list<model::Track>(4, [&] { return track(); }),
                             list<mission::ClientDevice>(4, [&] { return device(); }),
                             list<model::ChatMessage>(4, [&] { return chat(); }),
                             list<model::TacticalZone>(3, [&] { return zone(); }), date()}};
      case 2: return {S::TrackUpdate{track()}};
      case 3: return {S::TrackRemoved{text()}};
      case 4: return {S::ZoneUpdate{zone()}};
      case 5: return {S::ZoneRemoved{text()}};
      case 6: return {S::MissionUpdate{std::make_unique<mission::Mission>(mission())}};
      case 7: return {S::MissionRemoved{text()}};
      case 8: return {S::BubbleUpdate{bubble()}};
      case 9: return {S::BubbleRemoved{text()}};
      case 10: return {S::BroadcastChat{chat()}};
      case 11: return {S::AlertBroadcast{alert()}};
      case 12: return {S::ClientListUpdate{list<mission::ClientDevice>(5, [&] { return device(); })}};
      case 13: return {S::UnitConnected{text(), text()}};
      case 14:
        return {S::SyncDelta{list<model::Track>(4, [&] { return track(); }), texts(4),
                             list<model::ChatMessage>(4, [&] { return chat(); }),
                             list<model::TacticalZone>(3, [&] { return zone(); }), texts(4), date()}};
      default: return {S::Error{text(), text(40)}};
    }
  }
};

}  // namespace brelmor::client::testing
