// AppState: everything the running client holds in memory and shares between
// its activities (request handlers, acquisition, sync, relay drain).
//
// The two paths are plain values; every other member is a shared handle, so
// a copy (`clone_app_state`, or the copy constructor) costs two path copies
// and thirteen reference increments, and every copy sees and changes the same
// settings, tracks, messages and status. Each shared part has its own lock,
// held for one inspection or one change, never across a `co_await`. The
// members are declared, and so built and released, in this order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brelmor/client/account/user_profile.h"
#include "brelmor/client/config/client_config.h"
#include "brelmor/client/runtime/async_mutex.h"
#include "brelmor/client/runtime/change_signal.h"
#include "brelmor/client/runtime/guarded.h"
#include "brelmor/client/runtime/wake_signal.h"
#include "brelmor/client/store/db_pool.h"
#include "brelmor/core/datetime.h"
#include "brelmor/core/mission/client_device.h"
#include "brelmor/core/model/chat.h"
#include "brelmor/core/model/track_map.h"

namespace brelmor::client {

// The state of the link with the remote server, as its one-byte code.
enum class LinkState : uint8_t { disabled = 0, connecting = 1, online = 2, offline = 3 };

struct SyncStatus {
  LinkState link = LinkState::connecting;
  std::optional<std::string> last_error;  // cleared when the link goes online
  std::optional<DateTime> last_sync;      // server time of the last completed sync
  std::optional<std::string> server_version;
  uint64_t pending_ops = 0;  // outbox rows when the status was last set

  friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

struct SensorStatus {
  std::optional<std::filesystem::path> recording;  // the NMEA recording being written
  std::optional<DateTime> last_gps;                // a GPS sentence last moved the own ship
  std::optional<DateTime> last_ais;                // the last AIS message was decoded

  friend bool operator==(const SensorStatus&, const SensorStatus&) = default;
};

namespace http {
// The remote HTTP client of an open session; defined in remote_client.h.
class RemoteHttpClient;
}  // namespace http

namespace relay {
// The relay's answers on their way into the store, and the hot ones in
// memory; defined by the relay.
class AnswerCache;
}  // namespace relay

// The open server session: every remote request goes to `server_url` with
// the bearer `token`; the client handle is shared by copies, not copied.
struct AccountSession {
  std::string server_url;
  std::string token;
  std::shared_ptr<http::RemoteHttpClient> http;
};

// The logged-in account, held in memory only.
struct AccountState {
  std::optional<account::UserProfile> profile;
  std::vector<model::ChatChannel> channels;
  std::optional<AccountSession> session;
};

struct AppState {
  std::filesystem::path config_path;
  std::filesystem::path data_dir;
  std::shared_ptr<runtime::Guarded<config::ClientConfig>> client_config;
  std::shared_ptr<runtime::ChangeSignal> config_changed;
  std::shared_ptr<runtime::Guarded<model::TrackMap>> track_map;
  std::shared_ptr<runtime::Guarded<std::vector<model::ChatMessage>>> message_list;
  std::shared_ptr<runtime::Guarded<mission::ClientMap>> client_map;
  std::shared_ptr<store::DbPool> db_pool;
  std::shared_ptr<runtime::Guarded<SyncStatus>> sync_status;
  std::shared_ptr<runtime::Guarded<SensorStatus>> sensor_status;
  std::shared_ptr<runtime::WakeSignal> outbox_notify;
  std::shared_ptr<runtime::WakeSignal> reconnect_notify;
  std::shared_ptr<runtime::Guarded<AccountState>> account_state;
  std::shared_ptr<runtime::AsyncMutex> relay_flush_lock;
  std::shared_ptr<relay::AnswerCache> relay_answers;
};

// Builds the one state of a run, member by member: the given settings,
// tracks and pool; empty messages and units; the link connecting, nothing
// pending, no sensor time, no account; the change count at 0 with no
// receiver yet; both wake-up signals unfired; the relay lock free; no
// relayed answer held.
AppState make_app_state(std::filesystem::path config_path, std::filesystem::path data_dir, config::ClientConfig config,
                        model::TrackMap tracks, std::shared_ptr<store::DbPool> db_pool);

// Another holder of the same shared parts.
inline AppState clone_app_state(const AppState& state) { return state; }

// What the store's queues hold, as the store keeps it in memory
// (store/queue_counts.h); the state must hold a store. When a value could
// not be read, a new reading is asked of the store in the background, one at
// a time however many callers find it missing, and the caller goes on with
// what is held: a status answer never waits on the store, and the reading
// that failed at start is taken again as long as somebody asks.
store::QueueReading held_queue_reading(const AppState& state);

}  // namespace brelmor::client
