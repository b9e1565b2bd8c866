// The relay: the page's calls to the COP server's own API (missions, zones,
// landmarks, weather, photos, profiles, bubbles) carried on through the
// local server.
//
// With a session and a server that answers, the call is forwarded and the
// server's status, content type and body are handed back; a successful GET
// is also kept in `relay_cache`. Otherwise a GET is answered from that cache
// (marked "x-brelmor-cache" with the time it was stored), a write to a
// queueable path is kept in `relay_outbox` and answered 202 (marked
// "x-brelmor-queued"), and anything else gets 503 with a French message.
// A queueable write first lets every older queued write go out, and holds
// the drain lock until it is settled, so that writes reach the server in
// the order the operator made them. Its wait for that turn counts against
// its time limit: a write whose turn has not come two thirds into its limit
// is queued behind the rows already there (202), as is one that would
// start its call with less than a third left, never sent with too little
// time to be answered.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/http/message.h"

namespace brelmor::client::relay {

inline constexpr std::string_view kLogTarget = "brelmor_client::relay";

// The handler of the thirteen relayed routes.
boost::asio::awaitable<http::Response> relay_request(http::Request req, AppState state);

// `status` with the body, Content-Type and, when `stored_at` is given,
// "x-brelmor-cache"; a value unfit for a header leaves its header out. The
// answer also forbids the page to sniff or run what it holds, as for any
// content that came from the server.
http::Response cached_response(unsigned status, std::string_view content_type, std::string body,
                               std::optional<std::string_view> stored_at);

// 503 with {"error": message}.
http::Response offline_error_response(std::string_view message);

}  // namespace brelmor::client::relay
