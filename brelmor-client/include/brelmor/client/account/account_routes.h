// The account routes of the local API: the logged-in user with the chat
// channels (fetched anew at each call while a session is open), and the
// change of the user's avatar on the COP server.
//
// An answer that arrives after another login replaced the session it was
// asked with changes nothing held: it belongs to the former account.
#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/http/message.h"

namespace brelmor::client::account {

// GET /api/account: 200 {"user": profile or null, "channels": [...]}.
boost::asio::awaitable<http::Response> account_profile(http::Request req, AppState state);

// POST /api/v1/profiles/{id}/avatar: the JSON body forwarded for the held
// account only; 200 with the new profile (members by name), 403, 502, 503.
boost::asio::awaitable<http::Response> upload_avatar(http::Request req, AppState state);

// `text` as one path segment: every byte but ASCII letters, digits, "-",
// ".", "_" and "~" percent-encoded, and a segment of dots alone too (so that
// no id reads as "." or "..").
std::string encode_path_segment(std::string_view text);

}  // namespace brelmor::client::account
