#include "brelmor/client/relay/relay.h"

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "brelmor/client/account/current_session.h"
#include "brelmor/client/relay/answer_cache.h"
#include "brelmor/client/relay/forward.h"
#include "brelmor/client/relay/relay_drain.h"
#include "brelmor/client/relay/relay_rules.h"
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/store/relay_outbox.h"
#include "brelmor/client/store/store_date.h"
#include "brelmor/core/json/writer.h"
#include "brelmor/core/log.h"

namespace brelmor::client::relay {

namespace {

namespace beast_http = http::beast_http;
using http::Response;
using http::json_error;

constexpr std::string_view kNoSession = "aucune session ouverte";

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The request's Content-Type when it may be passed on as it stands.
std::optional<std::string> request_content_type(const http::Request& req) {
  const auto it = req.header.find(beast_http::field::content_type);
  if (it == req.header.end()) return std::nullopt;
  std::string_view value{it->value().data(), it->value().size()};
  if (!is_visible_ascii(value)) return std::nullopt;
  return std::string(value);
}

Response queued_response() {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("message");
  w.string("Liaison COP hors ligne : saisie conservée sur le poste, envoyée au retour de la liaison.");
  w.key("queued");
  w.boolean(true);
  w.end_object();
  Response r = http::json_response(beast_http::status::accepted, std::move(out));
  r.set("x-brelmor-queued", "1");
  return r;
}

boost::asio::awaitable<Response> enqueue_offline(const AppState& state, std::string method, std::string key,
                                                 std::optional<std::string> content_type, std::string body) {
  std::optional<std::string_view> ct;
  if (content_type) ct = *content_type;
  Status failed = co_await runtime::run_blocking(
      [&] { return store::relay_outbox_push(*state.db_pool, method, key, ct, bytes_of(body)); });
  if (!failed.ok()) co_return offline_error_response("Liaison COP hors ligne et saisie non conservée : " + failed.error().full());
  co_return queued_response();
}

boost::asio::awaitable<Response> answer_from_cache(const AppState& state, std::string key,
                                                   const std::string& offline_error) {
  AnswerCache& answers = *state.relay_answers;
  // A hot answer is served from memory, without a turn of the store's pool.
  std::shared_ptr<const KeptAnswer> hit = answers.held(key);
  if (!hit) {
    auto found = co_await runtime::run_blocking([&] { return answers.read(key); });
    if (!found) co_return offline_error_response("Cache local illisible : " + found.error().full());
    hit = std::move(*found);
  }
  if (!hit) co_return offline_error_response("Liaison COP hors ligne et aucune copie locale (" + offline_error + ").");
  co_return cached_response(200, hit->content_type, hit->body, hit->stored_at);
}

}  // namespace

Response cached_response(unsigned status, std::string_view content_type, std::string body,
                         std::optional<std::string_view> stored_at) {
  // An interim status as the final answer (a 101 to a request that asked
  // for no upgrade, a 100 that nothing followed) is no answer to pass on.
  if (status < 200 || status > 999)
    return json_error(beast_http::status::bad_gateway, "Réponse du serveur COP illisible : statut " +
                                                           std::to_string(status) + ".");
  Response r;
  r.version(11);
  r.result(status);
  if (is_header_value(content_type)) r.set(beast_http::field::content_type, content_type);
  if (stored_at && is_header_value(*stored_at)) r.set("x-brelmor-cache", *stored_at);
  r.set("x-content-type-options", "nosniff");
  r.set("content-security-policy", "sandbox");
  // These statuses carry no body on the wire.
  if (status == 204 || status == 304) body.clear();
  r.body() = std::move(body);
  return r;
}

Response offline_error_response(std::string_view message) {
  return json_error(beast_http::status::service_unavailable, message);
}

boost::asio::awaitable<Response> relay_request(http::Request req, AppState state) {
  // Nothing is looked up, sent or stored for a path that could name another
  // resource on the server than the one it seems to.
  if (auto refusal = relay_path_refusal(req.path)) co_return json_error(beast_http::status::bad_request, *refusal);

  std::string key(req.header.target());
  std::string method(req.header.method_string());
  std::optional<std::string> content_type = request_content_type(req);
  const bool write = is_write_method(method);
  const bool queueable = write && is_queueable_key(key);
  // Taken before the session: an answer whose request a cache reset
  // overtook is not kept.
  const uint64_t cache_generation = state.relay_answers->generation();

  // The call's latest start counts from here, the wait for a write's turn
  // included; a write that starts then has a whole limit for its transfer.
  const http::LocalCaller caller{.socket = req.caller_socket, .since = std::chrono::steady_clock::now()};

  // A queueable write goes out only after every older one, and keeps its
  // turn behind the drain until it is sent or queued, so that no other write
  // slips between the drain and this one. A turn that does not come in time
  // to leave the call a third of its limit sends it to the queue instead.
  std::optional<WriteTurn> turn;
  if (queueable) {
    const std::optional<AccountSession> arrived_under = account::current_session(state);
    const std::chrono::milliseconds limit =
        arrived_under && arrived_under->http ? arrived_under->http->timeout() : http::kRemoteRequestTimeout;
    WriteTurn taken = co_await take_write_turn(state, *caller.since + http::latest_start(limit));
    turn.emplace(std::move(taken));
    if (!turn->came() || !turn->drained().ok())
      co_return co_await enqueue_offline(state, std::move(method), std::move(key), std::move(content_type),
                                         std::move(req.body));
  }

  std::string offline_error;
  if (auto session = account::current_session(state)) {
    auto answer = co_await forward_to_server(*session, method, key, content_type, req.body,
                                             http::RemoteCallKind::relay, caller);
    if (answer) {
      // The page has its answer first; the copy for offline reads follows.
      if (method == "GET" && answer->status >= 200 && answer->status <= 299)
        state.relay_answers->keep(*session, cache_generation, key, answer->content_type, answer->body,
                                  store::current_store_date_text());
      co_return cached_response(answer->status, answer->content_type, std::move(answer->body), std::nullopt);
    }
    // A write that may have reached the server is never sent again: the
    // operator decides, seeing the change made or not.
    if (write && !answer.error().not_sent)
      co_return json_error(beast_http::status::gateway_timeout,
                           "Réponse du serveur COP non reçue : l'écriture n'a pas été mise en attente.");
    offline_error = answer.error().error.full();
  } else {
    offline_error = std::string(kNoSession);
  }

  if (method == "GET") co_return co_await answer_from_cache(state, std::move(key), offline_error);
  if (queueable)
    co_return co_await enqueue_offline(state, std::move(method), std::move(key), std::move(content_type),
                                       std::move(req.body));
  co_return offline_error_response("Liaison COP hors ligne : modification impossible (" + offline_error + ").");
}

}  // namespace brelmor::client::relay
