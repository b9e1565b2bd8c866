/*
 * Answers the health, sync status and reconnect routes. The status route takes copies of the sync
 * and sensor states, adds the queue count when the local database can give one, and passes them
 * with the current time to sync_status_body, which works from its arguments alone. The freshness
 * limits and link names come from the status rules.
 */
#include "brelmor/client/handlers/status_handlers.h"

#include "brelmor/client/handlers/status_rules.h"
#include "brelmor/core/json/writer.h"
#include "brelmor/core/utf8.h"

namespace brelmor::client::handlers {

namespace {

namespace beast_http = http::beast_http;
using beast_http::status;

void optional_date(json::Writer& w, const std::optional<DateTime>& t) {
  if (t)
    w.date(*t, UtcSuffix::z);
  else
    w.null();
}

void optional_text(json::Writer& w, const std::optional<std::string>& s) {
  if (s)
    w.string(*s);
  else
    w.null();
}

// No date gives no age, which is_recent then takes as not recent.
std::optional<int64_t> age_seconds(const std::optional<DateTime>& then, DateTime now) {
  if (!then) return std::nullopt;
  return whole_seconds_between(then->unix_seconds(), then->nanos(), now.unix_seconds(), now.nanos());
}

}  // namespace

// Makes a path valid UTF-8 for the JSON, since a Linux file name may hold any bytes but the slash
// and NUL. In "a", 0xFF, "b" the middle byte becomes U+FFFD and both letters stay.
std::string path_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    // Each byte that does not begin a whole sequence is replaced on its own.
    const Utf8Sequence q = utf8_sequence_at(raw, i);
    if (q.whole()) {
      out.append(raw, i, q.length);
      i += q.length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string sync_status_body(const SyncStatus& sync, std::optional<int64_t> outbox_count, const SensorStatus& sensors,
                             DateTime now) {
  std::string out;
  out.reserve(256);
  json::Writer w(out);
  w.begin_object();
  w.key("sensors");
  w.begin_object();
  w.key("ais_active");
  w.boolean(is_recent(age_seconds(sensors.last_ais, now), kAisActiveFreshSeconds));
  w.key("gps_fix");
  w.boolean(is_recent(age_seconds(sensors.last_gps, now), kGpsFixFreshSeconds));
  w.key("last_ais");
  optional_date(w, sensors.last_ais);
  w.key("last_gps");
  optional_date(w, sensors.last_gps);
  w.key("recording");
  if (sensors.recording)
    w.string(path_text(*sensors.recording));
  else
    w.null();
  w.end_object();
  w.key("sync");
  w.begin_object();
  w.key("last_error");
  optional_text(w, sync.last_error);
  w.key("last_sync");
  optional_date(w, sync.last_sync);
  w.key("link");
  // The enumerator's number is what link_text switches on, so the two must change together.
  w.string(link_text(static_cast<int64_t>(sync.link)));
  w.key("pending_ops");
  // The count read from the queue wins; the one held in the sync state stands in when there is
  // none.
  if (outbox_count)
    w.integer(*outbox_count);
  else
    w.integer(sync.pending_ops);
  w.key("server_version");
  optional_text(w, sync.server_version);
  w.end_object();
  w.end_object();
  return out;
}

http::Response health_handler(const http::Request&, AppState&) {
  return http::json_response(status::ok, health_body(format_rfc3339(DateTime::now(), UtcSuffix::plus_zero)));
}

http::Response sync_status_handler(const http::Request&, AppState& state) {
  // Stays empty without a database or when the outbox could not be read.
  std::optional<int64_t> count;
  if (state.db_pool) {
    store::QueueReading held = held_queue_reading(state);
    if (held.outbox) count = *held.outbox;
  }
  const SyncStatus sync = state.sync_status->get();
  const SensorStatus sensors = state.sensor_status->get();
  return http::json_response(status::ok, sync_status_body(sync, count, sensors, DateTime::now()));
}

http::Response sync_reconnect_handler(const http::Request&, AppState& state) {
  state.reconnect_notify->fire();
  // Accepted, not ok: the signal has been fired, but the answer does not wait for a connection.
  return http::empty_response(status::accepted);
}

}  // namespace brelmor::client::handlers
