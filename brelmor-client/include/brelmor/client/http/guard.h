// The local-only guard: the one filter in front of every answer of the local
// server, the 404 and 405 answers included.
//
// It admits a request only when its `Host` names the loopback ("127.0.0.1",
// "localhost" or "[::1]", with or without a port); when an `Origin` is sent,
// only when it is exactly "http://" followed by that `Host`; and only when the
// request carries this run's session secret, as the cookie `brelmor_session`
// or the header `x-brelmor-token` (compared in constant time). The first two
// checks keep pages of other origins and other host names out; the secret
// keeps out every other local program that did not read it from the session
// file. A header value with a byte outside visible ASCII and TAB counts as
// absent; of a repeated header the first occurrence counts. The guard is
// pure: it reads the header only, so a refused request's body is never read.
#pragma once

#include <optional>
#include <string_view>

#include <boost/beast/http/fields.hpp>

#include "brelmor/client/http/message.h"

namespace brelmor::client::http {

enum class GuardVerdict { admitted, host_refused, origin_refused, session_refused };

GuardVerdict local_only_guard(const boost::beast::http::fields& headers, std::string_view session_secret);

// The 403 answer of a refusal ("Hôte non local refusé.", "Origine étrangère
// refusée.", "Session locale invalide."); nullopt for `admitted`.
std::optional<Response> guard_refusal(GuardVerdict verdict);

// Byte comparison whose time depends on the lengths only, not on where the
// texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

inline constexpr std::string_view kSessionCookie = "brelmor_session";
inline constexpr std::string_view kSessionHeader = "x-brelmor-token";

}  // namespace brelmor::client::http
