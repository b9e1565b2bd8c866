#include "brelmor/client/sync/sync_session.h"

#include <deque>
#include <unordered_set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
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

constexpr std::string_view sync_target = "brelmor_client::sync";
// Frames read ahead of the session's handling of them.
constexpr size_t max_frames_ahead = 64;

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

// What the reader hands to the session: a frame, or the end of the link.
struct Incoming {
  std::optional<LinkFrame> frame;
  std::optional<Error> end;
};

// Reads ahead while the session handles earlier frames, at most
// max_frames_ahead of them; the end of the link is queued like a frame, so
// the frames before it are handled first.
class FrameQueue {
 public:
  asio::awaitable<void> read_all(WsLink& link) {
    for (;;) {
      while (items_.size() >= max_frames_ahead) co_await space_.wait();
      auto r = co_await link.read();
      if (!r) {
        push({std::nullopt, std::move(r).error()});
        break;
      }
      if (r->kind == LinkFrame::closed) {
        push({std::nullopt, Error(closed_by_server_text)});
        break;
      }
      push({std::move(*r), std::nullopt});
    }
    // The session ends on the queued end; this side waits to be dropped.
    for (;;) co_await space_.wait();
  }
  asio::awaitable<void> wait() { co_await ready_.wait(); }
  Incoming pop() {
    Incoming i = std::move(items_.front());
    items_.pop_front();
    if (!items_.empty()) ready_.fire();
    space_.fire();
    return i;
  }
  void rearm() { ready_.fire(); }
  // The end of the link the reader has queued, if it has.
  std::optional<Error> queued_end() const {
    if (!items_.empty() && items_.back().end) return items_.back().end;
    return std::nullopt;
  }

 private:
  void push(Incoming i) {
    items_.push_back(std::move(i));
    ready_.fire();
  }
  std::deque<Incoming> items_;
  runtime::WakeSignal ready_;
  runtime::WakeSignal space_;
};

asio::awaitable<Error> serve_link(AppState& state, const ClientConfig& config, WsLink& link, const std::string& token) {
  ClientMessage hello{ClientMessage::Register{config.client_id, config.callsign, std::nullopt}};
  if (auto e = co_await send(link, std::move(hello)); !e.ok()) co_return std::move(e).error();
  if (auto e = co_await flush_outbox(state, link); !e.ok()) co_return std::move(e).error();
  std::shared_ptr<DbPool> pool = state.db_pool;
  auto stored = co_await runtime::run_blocking([&] { return meta_get(*pool, "last_sync"); });
  if (!stored) co_return std::move(stored).error();
  std::optional<DateTime> since;
  if (*stored) {
    if (auto t = parse_rfc3339(**stored)) since = *t;
  }
  ClientMessage ask{ClientMessage::SyncSince{since}};
  if (auto e = co_await send(link, std::move(ask)); !e.ok()) co_return std::move(e).error();
  co_await set_sync_status(state, LinkState::online);

  FrameQueue frames;
  auto main_loop = [&]() -> asio::awaitable<Error> {
    asio::steady_timer tick(co_await asio::this_coro::executor);
    auto next_tick = std::chrono::steady_clock::now();
    std::optional<DateTime> last_heartbeat_at;
    for (;;) {
      tick.expires_at(next_tick);
      auto woke = co_await runtime::select(frames.wait(), state.outbox_notify->wait(),
                                           [&]() -> asio::awaitable<void> {
                                             co_await tick.async_wait(asio::use_awaitable);
                                           }());
      // A wake-up taken by a branch that lost is given back for later.
      if (woke.first != 0 && woke.done[0]) frames.rearm();
      if (woke.first != 1 && woke.done[1]) state.outbox_notify->fire();

      if (woke.first == 0) {
        Incoming in = frames.pop();
        if (in.end) co_return std::move(*in.end);
        if (in.frame->kind != LinkFrame::text) continue;
        auto message = decode_server_message(in.frame->data);
        if (!message) {
          log::warn(sync_target, "Message serveur illisible : " + hide_token(message.error().display(), token));
          continue;
        }
        auto done = co_await dispatch_server_message(state, std::move(*message), token);
        if (!done.error.ok()) co_return std::move(done.error).error();
        if (done.request_sync) {
          ClientMessage again{ClientMessage::RequestSync{}};
          if (auto e = co_await send(link, std::move(again)); !e.ok()) co_return std::move(e).error();
        }
      } else if (woke.first == 1) {
        if (auto e = co_await flush_outbox(state, link); !e.ok()) co_return std::move(e).error();
        co_await set_sync_status(state, LinkState::online);
      } else {
        next_tick += heartbeat_interval;
        TickMessages tick_messages = heartbeat_messages(state, config, last_heartbeat_at);
        for (ClientMessage& m : tick_messages.messages)
          if (auto e = co_await send(link, std::move(m)); !e.ok()) co_return std::move(e).error();
        if (auto e = co_await link.ping(); !e.ok()) co_return std::move(e).error();
        last_heartbeat_at = tick_messages.scanned_at;
      }
    }
  };
  // A send that fails because the server closed the link fails on the same
  // close the reader is taking in: the close is the reason to show.
  auto main_then_reason = [&]() -> asio::awaitable<Error> {
    Error e = co_await main_loop();
    // The reader takes the close (or the silence) in at about the same
    // time; a second is ample for it.
    asio::steady_timer settle(co_await asio::this_coro::executor);
    for (int i = 0; i < 50; ++i) {
      if (auto end = frames.queued_end()) co_return std::move(*end);
      settle.expires_after(std::chrono::milliseconds(20));
      co_await settle.async_wait(asio::use_awaitable);
    }
    co_return e;
  };
  using namespace asio::experimental::awaitable_operators;
  auto ended = co_await (main_then_reason() || frames.read_all(link));
  if (ended.index() == 0) co_return std::move(std::get<0>(ended));
  co_return Error(closed_by_server_text);
}

asio::awaitable<Error> serve(AppState state, ClientConfig config) {
  auto opened = co_await connect_and_login(state, config);
  if (!opened) co_return std::move(opened).error();
  const std::string token = opened->token;
  // Whatever ends the session may quote the server: the text is shown and
  // logged, the token must not be.
  Error ended = co_await serve_link(state, config, *opened->link, token);
  co_return hide_token(ended, token);
}

}  // namespace

TickMessages heartbeat_messages(const AppState& state, const ClientConfig& config,
                                const std::optional<DateTime>& last_heartbeat_at) {
  const SensorStatus sensors = state.sensor_status->get();
  const std::string own_id =
      state.client_config->read([](const ClientConfig& c) { return model::own_ship_track_id(c.client_id); });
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
    const std::string client_id = state.client_config->read([](const ClientConfig& c) { return c.client_id; });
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
    log::warn(sync_target, hide_token("Refus serveur [" + m->code + "] : " + m->message, token));
    std::string shown = hide_token(m->code + " : " + m->message, token);
    state.sync_status->write([&](SyncStatus& s) { s.last_error = std::move(shown); });
  }
  // Zones, missions and unit announcements are not kept by this post.
  co_return r;
}

asio::awaitable<Error> run_sync_session(AppState state, ClientConfig config) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(strand, serve(std::move(state), std::move(config)), asio::use_awaitable);
}

}  // namespace brelmor::client::sync
