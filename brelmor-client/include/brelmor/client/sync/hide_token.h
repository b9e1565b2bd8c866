// hide_token: the session token taken out of a text that came from outside.
//
// The token is a secret, yet a server may echo it: in an `error` message, a
// refused body, an error answer, or the WebSocket address (where it stands
// percent-encoded). Before such a text reaches the log, the link status or
// an answer of the local API, every occurrence of the token becomes "***":
// raw, percent-encoded as in the address (its hexadecimal digits in either
// case), or escaped as a JSON string writes it (a reader's error quotes the
// answer so). An empty token hides nothing.
#pragma once

#include <string>
#include <string_view>

#include "brelmor/client/error.h"

namespace brelmor::client::sync {

inline constexpr std::string_view kHiddenTokenText = "***";

std::string hide_token(std::string_view text, std::string_view token);
// The same, for every text of the error's chain.
Error hide_token(const Error& error, std::string_view token);

}  // namespace brelmor::client::sync
