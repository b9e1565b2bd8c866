/*
 * Carries one call to the server over the session's HTTP client and reduces the result to status,
 * content type and body. Any status the server gives, a 500 included, comes back as a value; an
 * error means that the send itself failed.
 */
#include "brelmor/client/relay/forward.h"

#include "brelmor/client/account/current_session.h"
#include "brelmor/client/http/remote_client.h"
#include "brelmor/client/relay/relay_rules.h"

namespace brelmor::client::relay {

boost::asio::awaitable<Expected<RelayedResponse, ForwardError>> forward_to_server(
    const AccountSession& session, std::string_view method, std::string_view key,
    const std::optional<std::string>& content_type, std::string_view body, http::RemoteCallKind kind,
    http::LocalCaller caller) {
  http::RemoteRequest request = account::session_request(session, std::string(method), key, http::kRelayedAnswerLimit);
  request.kind = kind;
  request.caller = caller;
  if (content_type) request.headers.emplace_back("Content-Type", *content_type);
  request.body = std::string(body);
  auto answer = co_await session.http->send(std::move(request));
  if (!answer) {
    // Tells the caller whether a write may still be queued: relay_request never queues one that
    // might have reached the server.
    const bool not_sent = answer.error().kind == http::RemoteFailure::not_sent;
    co_return Unexpected{ForwardError{std::move(answer.error().error), not_sent}};
  }
  RelayedResponse out;
  out.status = static_cast<uint16_t>(answer->status);
  const std::string* ct = answer->header("Content-Type");
  // A missing type, or one with characters unfit for a header, becomes plain bytes.
  out.content_type = ct && is_visible_ascii(*ct) ? *ct : "application/octet-stream";
  out.body = std::move(answer->body);
  co_return out;
}

}  // namespace brelmor::client::relay
