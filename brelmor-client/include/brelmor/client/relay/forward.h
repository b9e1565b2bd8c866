// forward_to_server: one request of the page sent on to the COP server's own
// API with the open session's bearer token, and the server's answer handed
// back whatever its status. One request per call, never retried, no
// redirect followed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/error.h"
#include "brelmor/client/http/remote_client.h"
#include "brelmor/core/result.h"

namespace brelmor::client::relay {

struct RelayedResponse {
  uint16_t status = 0;
  // The server's Content-Type when it is visible ASCII or TAB, else
  // "application/octet-stream".
  std::string content_type;
  std::string body;
};

// No whole answer came. `not_sent` is true only when the request surely
// never reached the server (the name did not resolve, the connection or its
// TLS handshake failed): a write may then be kept and sent again later.
// Otherwise the server may have acted on it.
struct ForwardError {
  Error error;
  bool not_sent = false;
};

// Sends `method` to the session's base address followed by `key` (path and
// query, byte for byte), with Authorization "Bearer {token}", Content-Type
// when given, and the body (also when empty); no other header. The
// arguments are borrowed: the caller awaits the call, so they outlive it.
// A cancelled caller gives the call up: it ends with operation_aborted, and
// the transfer, waiting or under way, is dropped. `kind` says whose places
// the call takes: the page's relayed calls or the drain's; `caller`, the
// local caller a relayed call is made for.
boost::asio::awaitable<Expected<RelayedResponse, ForwardError>> forward_to_server(
    const AccountSession& session, std::string_view method, std::string_view key,
    const std::optional<std::string>& content_type, std::string_view body, http::RemoteCallKind kind,
    http::LocalCaller caller = {});

}  // namespace brelmor::client::relay
