#include "brelmor/client/relay/forward.h"

#include "brelmor/client/http/remote_client.h"
#include "brelmor/client/relay/relay_rules.h"
#include "brelmor/client/runtime/blocking.h"

namespace brelmor::client::relay {

boost::asio::awaitable<Expected<RelayedResponse, ForwardError>> forward_to_server(
    const AccountSession& session, std::string_view method, std::string_view key,
    const std::optional<std::string>& content_type, std::string_view body) {
  RemoteRequest request;
  request.method = std::string(method);
  // No separator added: the key begins with "/" and is sent byte for byte.
  request.url = std::string(trim_trailing_slashes(session.server_url)).append(key);
  request.headers.emplace_back("Authorization", "Bearer " + session.token);
  if (content_type) request.headers.emplace_back("Content-Type", *content_type);
  request.body = std::string(body);
  request.max_answer_bytes = relayed_answer_limit;

  // Sent from a blocking worker: handing the request to an awaited call by
  // value trips a GCC 12 fault that copies short strings bytewise.
  auto answer = co_await runtime::run_blocking([&] { return session.http->send_blocking(request); });
  if (!answer) {
    const bool not_sent = answer.error().kind == RemoteFailure::not_sent;
    co_return Unexpected{ForwardError{std::move(answer.error().error), not_sent}};
  }
  RelayedResponse out;
  out.status = static_cast<uint16_t>(answer->status);
  const std::string* ct = answer->header("Content-Type");
  out.content_type = ct && is_visible_ascii(*ct) ? *ct : "application/octet-stream";
  out.body = std::move(answer->body);
  co_return out;
}

}  // namespace brelmor::client::relay
