// The health, sync status and reconnect routes of the local API.
//
// Every answer is compact JSON whose object members stand in ascending byte
// order of their names. Health reads no state; the sync status reads the
// link status, the outbox count and the sensor status, one after the other,
// never holding two locks; the reconnect only fires the wake-up signal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brelmor/client/app_state.h"
#include "brelmor/client/http/message.h"
#include "brelmor/core/datetime.h"

namespace brelmor::client::handlers {

// GET /health and GET /api/health: 200 with the service, "ok", the current
// time (offset "+00:00") and the version.
http::Response health_handler(const http::Request& req, AppState& state);

// GET /api/sync/status: 200 with {"sensors":{...},"sync":{...}}. The outbox
// count the store keeps in memory replaces the status's pending count; while
// that count is not known (its reading failed), the status's own count
// stands and nothing is reported. Nothing is asked of the store, so a store
// held by another process never delays the answer.
http::Response sync_status_handler(const http::Request& req, AppState& state);

// POST /api/sync/reconnect: one wake-up for the sync supervisor, 202 with no
// body. The request's body is never looked at.
http::Response sync_reconnect_handler(const http::Request& req, AppState& state);

// The sync status answer from readings already taken. `outbox_count`
// absent means the count failed; `now` is the time the ages are measured at.
std::string sync_status_body(const SyncStatus& sync, std::optional<int64_t> outbox_count,
                             const SensorStatus& sensors, DateTime now);

// The text of a path for an answer: its bytes when they are UTF-8, else with
// each byte that breaks the encoding replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace brelmor::client::handlers
