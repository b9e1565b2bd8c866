#include "brelmor/client/sync/sync_session.h"

#include <memory>
#include <unordered_set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/runtime/select.h"
#include "brelmor/client/runtime/wake_signal.h"
#include "brelmor/client/store/sync_meta.h"
#include "brelmor/client/sync/apply_updates.h"
#include "brelmor/client/sync/client_message_json.h"
#include "brelmor/client/sync/frame_queue.h"
#include "brelmor/client/sync/hide_token.h"
#include "brelmor/client/sync/login.h"
#include "brelmor/client/sync/outbox_flush.h"
#include "brelmor/client/sync/server_message_json.h"
#include "brelmor/client/sync/set_sync_status.h"
#include "brelmor/core/log.h"
#include "brelmor/core/model/track_map.h"

namespace brelmor::client::sync {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kSyncTarget = "brelmor_client::sync";
// How long a session that failed on a send waits for the reader to take in
// the close behind that failure; the reader takes it in at about the same
// time, so a second is ample.
constexpr std::chrono::seconds kCloseSettleLimit{1};

// Whole seconds elapsed since `t`, fraction dropped; negative for a time
// in the future.
int64_t whole_seconds_since(DateTime t, DateTime now) {
  const int64_t nanos = (now.unix_seconds() - t.unix_seconds()) * 1'000'000'000 +
                        (static_cast<int64_t>(now.nanos()) - static_cast<int64_t>(t.nanos()));
  return nanos / 1'000'000'000;
}

asio::awaitable<Status> send(WsLink& link, ClientMessage message) {
  auto frame = encode_client_message(std::move(message));
  if (!frame) co_return Error(frame.error().message);
  co_return co_await link.write_text(frame->text);
}

mission::ClientMap client_map_of(std::vector<mission::ClientDevice> devices) {
  mission::ClientMap map;
  for (auto& d : devices) {
    std::string id = d.id;
    mission::device_map_insert(map, std::move(id), std::move(d));
  }
  return map;
}

asio::awaitable<void> expiry(asio::steady_timer& timer) { co_await timer.async_wait(asio::use_awaitable); }

// One session of the link: the opening, then a main loop that handles one
// event at a time (a server frame, work in the outbox, the heartbeat tick)
// beside the reader that fills the frame queue, until something fails. It
// runs on the session's strand; the link, its timers and its copies go with
// it.
class LinkSession {
 public:
  LinkSession(AppState state, config::ClientConfig config, const asio::any_io_executor& ex)
      : state_(std::move(state)), config_(std::move(config)), tick_(ex), settle_(ex) {}

  // Whatever ended the session; it may quote the server, so the session's
  // token is hidden from it.
  asio::awaitable<Error> run() {
    Status failed = co_await open();
    if (failed.ok()) failed = co_await serve();
    co_return hide_token(failed.error(), token_);
  }

 private:
  // Login and link, `register`, the outbox flushed, `sync_since` with the
  // last sync time (or null), and the link shown online.
  asio::awaitable<Status> open() {
    auto opened = co_await connect_and_login(state_, config_);
    if (!opened) co_return std::move(opened).error();
    link_ = std::move(opened->link);
    token_ = std::move(opened->token);
    ClientMessage hello{ClientMessage::Register{config_.client_id, config_.callsign, std::nullopt}};
    if (auto e = co_await send(*link_, std::move(hello)); !e.ok()) co_return e;
    if (auto e = co_await flush_outbox(state_, *link_); !e.ok()) co_return e;
    auto stored = co_await runtime::run_blocking([this] { return store::meta_get(*state_.db_pool, "last_sync"); });
    if (!stored) co_return std::move(stored).error();
    std::optional<DateTime> since;
    if (*stored) {
      if (auto t = parse_rfc3339(**stored)) since = *t;
    }
    ClientMessage ask{ClientMessage::SyncSince{since}};
    if (auto e = co_await send(*link_, std::move(ask)); !e.ok()) co_return e;
    co_await set_sync_status(state_, LinkState::online);
    co_return Status();
  }

  // The main loop beside the reader of the link; the main loop ends both
  // (the reader only stops reading once it has queued the end).
  asio::awaitable<Error> serve() {
    std::optional<Error> failed;
    runtime::Branch main = runtime::value_branch(closing_link(main_then_reason()), failed);
    runtime::Branch reader(closing_link(frames_.read_all(*link_)));
    if (co_await runtime::select(std::move(main), std::move(reader)) == 0) co_return std::move(*failed);
    co_return Error(kClosedByServerText);
  }

  // Runs one side of the session and closes the link once it ends, however
  // it ends: the other side's read or write then ends too. A read that the
  // session's cancellation reached between two of its steps would otherwise
  // go on waiting on the socket for as long as the connection lived (a quiet
  // server still answers the link's pings), and the session, the supervisor
  // and so any settings saved meanwhile with it.
  template <class T>
  asio::awaitable<T> closing_link(asio::awaitable<T> side) {
    struct CloseAtEnd {
      WsLink& link;
      ~CloseAtEnd() { link.close_now(); }
    } close_at_end{*link_};
    co_return co_await std::move(side);
  }

  // A send that fails because the server closed the link fails on the same
  // close the reader is taking in: the close is the reason to show.
  asio::awaitable<Error> main_then_reason() {
    Error failed = co_await main_loop();
    settle_.expires_after(kCloseSettleLimit);
    runtime::Branch settled(expiry(settle_));
    runtime::Branch end(frames_.end_queued());
    co_await runtime::select(std::move(end), std::move(settled));
    if (auto end_of_link = frames_.queued_end()) co_return std::move(*end_of_link);
    co_return failed;
  }

  // Each pass handles the first of three events: a frame came, the outbox
  // has work, the heartbeat is due. The losers' waits are dropped and set up
  // afresh at the next pass; a wake-up one of them took is given back.
  asio::awaitable<Error> main_loop() {
    next_tick_ = std::chrono::steady_clock::now();
    for (;;) {
      const std::size_t woke =
          co_await runtime::select(frames_.ready(), runtime::wake_branch(*state_.outbox_notify), tick_branch());
      Status failed;
      if (woke == 0)
        failed = co_await frame_came();
      else if (woke == 1)
        failed = co_await outbox_has_work();
      else
        failed = co_await heartbeat_due();
      if (!failed.ok()) co_return std::move(failed).error();
    }
  }

  // The server's frame, in arrival order: a text frame is decoded and
  // applied (one that does not decode is logged and skipped), other frames
  // are ignored, and the end of the link ends the session.
  asio::awaitable<Status> frame_came() {
    Incoming in = frames_.pop();
    if (in.end) co_return std::move(*in.end);
    if (in.frame->kind != LinkFrame::text) co_return Status();
    auto message = decode_server_message(in.frame->data);
    if (!message) {
      log::warn(kSyncTarget, "Message serveur illisible : " + hide_token(message.error().display(), token_));
      co_return Status();
    }
    auto done = co_await dispatch_server_message(state_, std::move(*message), token_);
    if (!done.error.ok()) co_return std::move(done.error);
    if (!done.request_sync) co_return Status();
    ClientMessage again{ClientMessage::RequestSync{}};
    co_return co_await send(*link_, std::move(again));
  }

  // The outbox flushed, and the link shown online again (the pending count
  // refreshed, any last error cleared).
  asio::awaitable<Status> outbox_has_work() {
    if (auto e = co_await flush_outbox(state_, *link_); !e.ok()) co_return e;
    co_await set_sync_status(state_, LinkState::online);
    co_return Status();
  }

  // The heartbeat with what goes along with it, then a ping. The first tick
  // is at once, the next ones every heartbeat_interval after it.
  asio::awaitable<Status> heartbeat_due() {
    next_tick_ += heartbeat_interval;
    TickMessages tick = heartbeat_messages(state_, config_, last_heartbeat_at_);
    for (ClientMessage& m : tick.messages)
      if (auto e = co_await send(*link_, std::move(m)); !e.ok()) co_return e;
    if (auto e = co_await link_->ping(); !e.ok()) co_return e;
    last_heartbeat_at_ = tick.scanned_at;
    co_return Status();
  }

  runtime::Branch tick_branch() {
    tick_.expires_at(next_tick_);
    return runtime::Branch(expiry(tick_));
  }

  AppState state_;
  const config::ClientConfig config_;
  std::unique_ptr<WsLink> link_;
  std::string token_;
  FrameQueue frames_;
  asio::steady_timer tick_;
  std::chrono::steady_clock::time_point next_tick_;
  std::optional<DateTime> last_heartbeat_at_;
  asio::steady_timer settle_;
};

asio::awaitable<Error> serve(AppState state, config::ClientConfig config) {
  LinkSession session(std::move(state), std::move(config), co_await asio::this_coro::executor);
  co_return co_await session.run();
}

}  // namespace

TickMessages heartbeat_messages(const AppState& state, const config::ClientConfig& config,
                                const std::optional<DateTime>& last_heartbeat_at) {
  const SensorStatus sensors = state.sensor_status->get();
  const std::string own_id =
      state.client_config->read([](const config::ClientConfig& c) { return model::own_ship_track_id(c.client_id); });
  TickMessages out;
  state.track_map->read([&](const model::TrackMap& map) {
    // One reading of the clock: the scan's time, and the instant both
    // sensors are judged at.
    const DateTime now = DateTime::now();
    out.scanned_at = now;
    const model::Track* own = model::track_map_find(map, own_id);
    // A fix less than 10 whole seconds old is reported, and the own ship
    // goes out with it.
    const bool gps_fix = sensors.last_gps && whole_seconds_since(*sensors.last_gps, now) < 10;
    ClientMessage::Heartbeat hb;
    hb.client_id = config.client_id;
    hb.gps_fix = gps_fix;
    hb.ais_active = sensors.last_ais && whole_seconds_since(*sensors.last_ais, now) < 120;
    if (own) hb.position = own->position;
    out.messages.push_back({std::move(hb)});
    if (own && gps_fix) out.messages.push_back({ClientMessage::TrackUpsert{*own}});
    for (const auto& [id, t] : map) {
      if (t.track_type != model::TrackKind::ais || t.source_id != config.client_id) continue;
      if (last_heartbeat_at && !(t.updated_at > *last_heartbeat_at)) continue;
      out.messages.push_back({ClientMessage::TrackUpsert{t}});
    }
  });
  return out;
}

asio::awaitable<DispatchResult> dispatch_server_message(const AppState& state, ServerMessage message,
                                                        std::string token) {
  using M = ServerMessage;
  DispatchResult r;
  if (auto* m = std::get_if<M::Welcome>(&message.kind)) {
    state.sync_status->write([&](SyncStatus& s) { s.server_version = m->server_version; });
  } else if (auto* m = std::get_if<M::SyncState>(&message.kind)) {
    std::unordered_set<std::string> listed;
    for (const auto& t : m->tracks) listed.insert(t.id);
    r.error = co_await apply_track_update(state, std::move(m->tracks));
    if (!r.error.ok()) co_return r;
    const std::string client_id = state.client_config->read([](const config::ClientConfig& c) { return c.client_id; });
    auto gone = state.track_map->read(
        [&](const model::TrackMap& map) { return unconfirmed_track_ids(map, client_id, listed); });
    for (std::string& id : gone) {
      r.error = co_await apply_track_removed(state, std::move(id));
      if (!r.error.ok()) co_return r;
    }
    state.client_map->set(client_map_of(std::move(m->clients)));
    merge_chat_messages(state, std::move(m->recent_messages));
    r.error = co_await save_last_sync(state, m->server_time);
  } else if (auto* m = std::get_if<M::TrackUpdate>(&message.kind)) {
    std::vector<model::Track> one;
    one.push_back(std::move(m->track));
    r.error = co_await apply_track_update(state, std::move(one));
  } else if (auto* m = std::get_if<M::TrackRemoved>(&message.kind)) {
    r.error = co_await apply_track_removed(state, std::move(m->track_id));
  } else if (std::holds_alternative<M::BubbleUpdate>(message.kind) ||
             std::holds_alternative<M::BubbleRemoved>(message.kind)) {
    r.error = co_await reset_local_caches(state, CacheReset::bubble);
    r.request_sync = r.error.ok();
  } else if (auto* m = std::get_if<M::BroadcastChat>(&message.kind)) {
    std::vector<model::ChatMessage> one;
    one.push_back(std::move(m->message));
    merge_chat_messages(state, std::move(one));
  } else if (auto* m = std::get_if<M::AlertBroadcast>(&message.kind)) {
    merge_chat_messages(state, {alert_message(m->alert)});
  } else if (auto* m = std::get_if<M::ClientListUpdate>(&message.kind)) {
    state.client_map->set(client_map_of(std::move(m->clients)));
  } else if (auto* m = std::get_if<M::SyncDelta>(&message.kind)) {
    r.error = co_await apply_track_update(state, std::move(m->tracks));
    if (!r.error.ok()) co_return r;
    for (std::string& id : m->removed_track_ids) {
      r.error = co_await apply_track_removed(state, std::move(id));
      if (!r.error.ok()) co_return r;
    }
    merge_chat_messages(state, std::move(m->recent_messages));
    r.error = co_await save_last_sync(state, m->server_time);
  } else if (auto* m = std::get_if<M::Error>(&message.kind)) {
    log::warn(kSyncTarget, hide_token("Refus serveur [" + m->code + "] : " + m->message, token));
    std::string shown = hide_token(m->code + " : " + m->message, token);
    state.sync_status->write([&](SyncStatus& s) { s.last_error = std::move(shown); });
  }
  // Zones, missions and unit announcements are not kept by this post.
  co_return r;
}

asio::awaitable<Error> run_sync_session(AppState state, config::ClientConfig config) {
  // Runs on its caller's strand. Spawning it onto a strand of its own let a
  // cancellation emitted on the caller's side be handed to that strand after
  // the session had ended and its handler was freed: a crash at shutdown or
  // at a change of settings.
  co_return co_await serve(std::move(state), std::move(config));
}

}  // namespace brelmor::client::sync
