// The two directions of the WebSocket link with the COP server: what the
// client sends (ClientMessage, also the payload of an outbox row) and what
// the server sends (ServerMessage). Each is a closed set of kinds; a kind's
// position in its variant is its number, and its wire tag is the snake_case
// text that the "type" member carries. A message owns everything it holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brelmor/core/datetime.h"
#include "brelmor/core/mission/bubble.h"
#include "brelmor/core/mission/client_device.h"
#include "brelmor/core/mission/mission.h"
#include "brelmor/core/model/chat.h"
#include "brelmor/core/model/position.h"
#include "brelmor/core/model/track.h"
#include "brelmor/core/model/zone.h"

namespace brelmor::client::sync {

struct ClientMessage {
  // The session's first message; the token stays absent.
  struct Register {
    std::string client_id;
    std::string callsign;
    std::optional<std::string> token;
    friend bool operator==(const Register&, const Register&) = default;
  };
  struct Heartbeat {
    std::string client_id;
    std::optional<uint8_t> battery_percent;
    bool gps_fix = false;
    bool ais_active = false;
    std::optional<model::Position> position;
    friend bool operator==(const Heartbeat&, const Heartbeat&) = default;
  };
  struct TrackUpsert {
    model::Track track;
    friend bool operator==(const TrackUpsert&, const TrackUpsert&) = default;
  };
  struct TrackDelete {
    std::string track_id;
    friend bool operator==(const TrackDelete&, const TrackDelete&) = default;
  };
  struct ZoneUpsert {
    model::TacticalZone zone;
    friend bool operator==(const ZoneUpsert&, const ZoneUpsert&) = default;
  };
  struct ZoneDelete {
    std::string zone_id;
    friend bool operator==(const ZoneDelete&, const ZoneDelete&) = default;
  };
  struct SendChat {
    model::ChatMessage message;
    friend bool operator==(const SendChat&, const SendChat&) = default;
  };
  // Carries no payload at all.
  struct RequestSync {
    friend bool operator==(const RequestSync&, const RequestSync&) = default;
  };
  struct SetViewport {
    double min_lat = 0;
    double min_lon = 0;
    double max_lat = 0;
    double max_lon = 0;
    friend bool operator==(const SetViewport&, const SetViewport&) = default;
  };
  struct SyncSince {
    std::optional<DateTime> since;
    friend bool operator==(const SyncSince&, const SyncSince&) = default;
  };
  // Whole messages, in the order they are to be applied; a batch may hold
  // batches.
  struct OfflineBatch {
    std::vector<ClientMessage> ops;
    friend bool operator==(const OfflineBatch& a, const OfflineBatch& b) { return a.ops == b.ops; }
  };

  using Kind = std::variant<Register, Heartbeat, TrackUpsert, TrackDelete, ZoneUpsert, ZoneDelete, SendChat,
                            RequestSync, SetViewport, SyncSince, OfflineBatch>;
  Kind kind;

  // The kind's number (0 register … 10 offline_batch) and wire tag.
  size_t index() const { return kind.index(); }
  std::string_view tag() const;

  friend bool operator==(const ClientMessage&, const ClientMessage&) = default;
};

// The client tags by kind number; error texts list them in this order.
inline constexpr std::array<std::string_view, 11> kClientMessageTags = {
    "register", "heartbeat",    "track_upsert", "track_delete", "zone_upsert",  "zone_delete",
    "send_chat", "request_sync", "set_viewport", "sync_since",   "offline_batch"};

struct ServerMessage {
  struct Welcome {
    std::string server_version;
    std::string session_id;
    std::string assigned_callsign;
    friend bool operator==(const Welcome&, const Welcome&) = default;
  };
  struct SyncState {
    std::vector<model::Track> tracks;
    std::vector<mission::ClientDevice> clients;
    std::vector<model::ChatMessage> recent_messages;
    std::vector<model::TacticalZone> zones;  // empty when the server leaves it out
    DateTime server_time;
    friend bool operator==(const SyncState&, const SyncState&) = default;
  };
  struct TrackUpdate {
    model::Track track;
    friend bool operator==(const TrackUpdate&, const TrackUpdate&) = default;
  };
  struct TrackRemoved {
    std::string track_id;
    friend bool operator==(const TrackRemoved&, const TrackRemoved&) = default;
  };
  struct ZoneUpdate {
    model::TacticalZone zone;
    friend bool operator==(const ZoneUpdate&, const ZoneUpdate&) = default;
  };
  struct ZoneRemoved {
    std::string zone_id;
    friend bool operator==(const ZoneRemoved&, const ZoneRemoved&) = default;
  };
  // The mission is large; it lives in an allocation of its own so that
  // every other message stays small. Never null in a decoded message.
  struct MissionUpdate {
    std::unique_ptr<mission::Mission> mission;
    friend bool operator==(const MissionUpdate& a, const MissionUpdate& b) {
      if (!a.mission || !b.mission) return a.mission == b.mission;
      return *a.mission == *b.mission;
    }
  };
  struct MissionRemoved {
    std::string mission_id;
    friend bool operator==(const MissionRemoved&, const MissionRemoved&) = default;
  };
  struct BubbleUpdate {
    mission::TacticalBubble bubble;
    friend bool operator==(const BubbleUpdate&, const BubbleUpdate&) = default;
  };
  struct BubbleRemoved {
    std::string bubble_id;
    friend bool operator==(const BubbleRemoved&, const BubbleRemoved&) = default;
  };
  struct BroadcastChat {
    model::ChatMessage message;
    friend bool operator==(const BroadcastChat&, const BroadcastChat&) = default;
  };
  struct AlertBroadcast {
    model::Alert alert;
    friend bool operator==(const AlertBroadcast&, const AlertBroadcast&) = default;
  };
  struct ClientListUpdate {
    std::vector<mission::ClientDevice> clients;
    friend bool operator==(const ClientListUpdate&, const ClientListUpdate&) = default;
  };
  struct UnitConnected {
    std::string client_id;
    std::string callsign;
    friend bool operator==(const UnitConnected&, const UnitConnected&) = default;
  };
  struct SyncDelta {
    std::vector<model::Track> tracks;
    std::vector<std::string> removed_track_ids;
    std::vector<model::ChatMessage> recent_messages;
    std::vector<model::TacticalZone> zones;         // empty when left out
    std::vector<std::string> removed_zone_ids;      // empty when left out
    DateTime server_time;
    friend bool operator==(const SyncDelta&, const SyncDelta&) = default;
  };
  struct Error {
    std::string code;
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
  };

  using Kind = std::variant<Welcome, SyncState, TrackUpdate, TrackRemoved, ZoneUpdate, ZoneRemoved, MissionUpdate,
                            MissionRemoved, BubbleUpdate, BubbleRemoved, BroadcastChat, AlertBroadcast,
                            ClientListUpdate, UnitConnected, SyncDelta, Error>;
  Kind kind;

  size_t index() const { return kind.index(); }
  std::string_view tag() const;

  friend bool operator==(const ServerMessage&, const ServerMessage&) = default;
};

// The server tags by kind number.
inline constexpr std::array<std::string_view, 16> kServerMessageTags = {
    "welcome",        "sync_state",    "track_update",    "track_removed",      "zone_update",
    "zone_removed",   "mission_update", "mission_removed", "bubble_update",      "bubble_removed",
    "broadcast_chat", "alert_broadcast", "client_list_update", "unit_connected", "sync_delta",
    "error"};

}  // namespace brelmor::client::sync
