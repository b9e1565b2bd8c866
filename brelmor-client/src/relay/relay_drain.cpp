#include "brelmor/client/relay/relay_drain.h"

#include <chrono>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brelmor/client/account/current_session.h"
#include "brelmor/client/http/remote_client.h"
#include "brelmor/client/relay/forward.h"
#include "brelmor/client/relay/relay.h"
#include "brelmor/client/relay/relay_rules.h"
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/runtime/select.h"
#include "brelmor/client/runtime/task_end.h"
#include "brelmor/client/runtime/wake_signal.h"
#include "brelmor/client/store/relay_outbox.h"
#include "brelmor/client/store/sync_meta.h"
#include "brelmor/client/sync/hide_token.h"
#include "brelmor/core/json/writer.h"
#include "brelmor/core/log.h"
#include "brelmor/core/utf8.h"

namespace brelmor::client::relay {

namespace detail {

// What a write waiting for its turn and the task taking it share; they may
// run on two io threads at once.
struct TurnShare {
  std::mutex mutex;
  bool stopped_waiting = false;  // the write went on without its turn
  bool came = false;             // the turn is in `held`, for the write to take
  runtime::AsyncLockGuard held;
  Status drained;
  runtime::WakeSignal turn_came;
  // The write that stopped waiting has queued its row (or failed to).
  runtime::WakeSignal write_settled;
};

}  // namespace detail

namespace {

namespace asio = boost::asio;
namespace beast_http = http::beast_http;

constexpr std::chrono::seconds kDrainPeriod{10};

// Sends the oldest row and settles its answer. True when the row left the
// outbox (accepted or refused), false when there was none; an error stops
// the drain and keeps the row.
asio::awaitable<Expected<bool, Error>> drain_one(AppState& state) {
  auto front = co_await runtime::run_blocking([&] { return store::relay_outbox_front(*state.db_pool); });
  if (!front) co_return Unexpected{std::move(front).error()};
  if (!front->has_value()) co_return false;
  store::RelayOutboxRow row = std::move(**front);

  // Taken again for every row: a login during the drain applies to the next.
  auto session = account::current_session(state);
  if (!session) co_return Unexpected{Error("aucune session ouverte")};
  if (!is_method_token(row.method)) co_return Unexpected{Error(kInvalidMethodText)};

  const std::string_view body(reinterpret_cast<const char*>(row.body.data()), row.body.size());
  auto answer = co_await forward_to_server(*session, row.method, row.path, row.content_type, body,
                                           http::RemoteCallKind::drain);
  if (!answer) co_return Unexpected{std::move(answer.error().error)};

  switch (settle_status(answer->status)) {
    case Settlement::accepted:
      log::info(kLogTarget, "Saisie hors ligne transmise : " + row.method + " " + row.path);
      break;
    case Settlement::refused: {
      const std::string text = refusal_text(answer->body, session->token);
      log::warn(kLogTarget, "Saisie hors ligne refusée (" + http::status_with_reason(answer->status) +
                                ") : " + row.method + " " + row.path + " " + text);
      std::string record = refusal_record(row.method, row.path, answer->status, text);
      Status failed = co_await runtime::run_blocking(
          [&] { return store::relay_outbox_refuse(*state.db_pool, row.seq, kLastRejectKey, record); });
      if (!failed.ok()) co_return Unexpected{std::move(failed).error()};
      co_return true;
    }
    case Settlement::kept:
      // A refused login may be mended by logging in again.
      if (answer->status == 401) state.reconnect_notify->fire();
      if (answer->status >= 500 && answer->status <= 599)
        co_return Unexpected{Error("serveur COP en erreur (" + http::status_with_reason(answer->status) + ")")};
      co_return Unexpected{
          Error("réponse du serveur COP à reprendre (" + http::status_with_reason(answer->status) + ")")};
  }

  Status failed = co_await runtime::run_blocking([&] { return store::relay_outbox_delete(*state.db_pool, row.seq); });
  if (!failed.ok()) co_return Unexpected{std::move(failed).error()};
  co_return true;
}

// Takes a write's turn for it, in a task of its own so that a drain under
// way goes on whatever the write does.
asio::awaitable<void> take_turn_for(AppState state, std::shared_ptr<detail::TurnShare> share) {
  runtime::AsyncLockGuard held = co_await state.relay_flush_lock->lock();
  bool waited_for = false;
  {
    std::lock_guard lock(share->mutex);
    waited_for = !share->stopped_waiting;
  }
  Status drained;
  if (waited_for) drained = co_await flush_relay_outbox_locked(state, held);
  {
    std::lock_guard lock(share->mutex);
    waited_for = !share->stopped_waiting;
    if (waited_for) {
      share->held = std::move(held);
      share->drained = std::move(drained);
      share->came = true;
    }
  }
  if (waited_for) {
    share->turn_came.fire();
    co_return;
  }
  // The write is queuing its row without its turn: a later write takes
  // the lock only once that row is in.
  co_await share->write_settled.wait();
}

}  // namespace

WriteTurn::WriteTurn(std::shared_ptr<detail::TurnShare> share) : share_(std::move(share)) {}

WriteTurn::~WriteTurn() {
  if (!share_ || held_.owns_lock()) return;
  {
    std::lock_guard lock(share_->mutex);
    share_->stopped_waiting = true;
  }
  share_->write_settled.fire();
}

asio::awaitable<WriteTurn> take_write_turn(AppState& state, std::chrono::steady_clock::time_point latest) {
  auto share = std::make_shared<detail::TurnShare>();
  const auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, take_turn_for(clone_app_state(state), share), runtime::log_task_end("relay"));
  // Dropped on every way out, a cancelled wait included: the task then
  // lets the lock go on.
  WriteTurn turn(share);
  runtime::Branch came = runtime::wake_branch(share->turn_came);
  runtime::Branch late(runtime::time_reached(latest));
  co_await runtime::select(std::move(came), std::move(late));
  {
    std::lock_guard lock(share->mutex);
    // A turn that came as the time ran out is taken all the same.
    if (share->came) {
      turn.held_ = std::move(share->held);
      turn.drained_ = std::move(share->drained);
    } else {
      share->stopped_waiting = true;
    }
  }
  co_return turn;
}

Settlement settle_status(unsigned status) {
  if (status >= 200 && status <= 299) return Settlement::accepted;
  if (status >= 400 && status <= 499) {
    switch (status) {
      case 401: case 407: case 408: case 425: case 429: return Settlement::kept;
      default: return Settlement::refused;
    }
  }
  return Settlement::kept;
}

std::string refusal_text(std::string_view body, std::string_view token) {
  // Cut first: a refused body of megabytes costs no more than its start,
  // and the drain's turn is not held while the rest is searched.
  return utf8_lossy(sync::hide_token_cut(body, utf8_lossy_prefix(body, kRefusalTextLimit), token));
}

std::string refusal_record(std::string_view method, std::string_view path, unsigned status, std::string_view text) {
  std::string out;
  out.reserve(method.size() + path.size() + text.size() + 24);
  out.append(method).append(" ").append(path).append(" refusée (").append(std::to_string(status)).append(") : ");
  out.append(text);
  return out;
}

asio::awaitable<Status> flush_relay_outbox_locked(AppState& state, const runtime::AsyncLockGuard&) {
  for (;;) {
    auto one = co_await drain_one(state);
    if (!one) co_return std::move(one).error();
    if (!*one) co_return Status();
  }
}

asio::awaitable<Status> flush_relay_outbox(AppState& state) {
  // Released on every way out, an abandoned drain included.
  runtime::AsyncLockGuard held = co_await state.relay_flush_lock->lock();
  co_return co_await flush_relay_outbox_locked(state, held);
}

asio::awaitable<void> relay_queue_task(AppState state) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    // Counted from the end of the previous drain, so drains never overlap.
    timer.expires_after(kDrainPeriod);
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted) co_return;
    if (Status failed = co_await flush_relay_outbox(state); !failed.ok())
      log::debug(kLogTarget, "File des saisies en attente : " + failed.error().full());
  }
}

http::Response relay_status_handler(const http::Request&, AppState& state) {
  // A count or a record that could not be read is said, never shown as "none
  // waiting": the page would take its writes for delivered.
  store::QueueReading held = held_queue_reading(state);
  const auto& pending = held.relay_outbox;
  const auto& last = held.last_reject;
  std::optional<Error> unread;
  if (!pending)
    unread = pending.error();
  else if (!last)
    unread = last.error();
  if (unread)
    return http::json_error(beast_http::status::internal_server_error,
                            "État du relais illisible : " + unread->full());
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("last_reject");
  if (last->has_value() && !(*last)->empty())
    w.string(**last);
  else
    w.null();
  w.key("pending");
  w.integer(*pending);
  w.end_object();
  return http::json_response(beast_http::status::ok, std::move(out));
}

asio::awaitable<http::Response> clear_relay_reject_handler(http::Request, AppState state) {
  Status failed = co_await runtime::run_blocking([&] { return store::meta_set(*state.db_pool, kLastRejectKey, ""); });
  co_return http::empty_response(!failed.ok() ? beast_http::status::internal_server_error : beast_http::status::no_content);
}

}  // namespace brelmor::client::relay
