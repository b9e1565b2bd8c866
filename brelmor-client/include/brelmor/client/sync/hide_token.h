// hide_token: the session token taken out of a text that came from outside.
//
// The token is a secret, yet a server may echo it: in an `error` message, a
// refused body, an error answer, or the WebSocket address (where it stands
// percent-encoded). Before such a text reaches the log, the link status or
// an answer of the local API, every occurrence of the token becomes "***":
// raw, percent-encoded as in the address (its hexadecimal digits in either
// case), escaped as a JSON string writes it (also with each "/" written
// "\/", as many servers' JSON writers do), or quoted as the JSON reader's
// error texts quote a string they found (only '"' and '\' escaped, control
// characters as they are). Where occurrences overlap, the whole of what they
// cover goes. An empty token hides nothing.
//
// The server chooses the token and the text: the cost is linear in the
// text, whatever the token. A caller that keeps only the start of a long
// text cuts it here, so that the rest is never searched.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "brelmor/client/error.h"

namespace brelmor::client::sync {

inline constexpr std::string_view kHiddenTokenText = "***";

std::string hide_token(std::string_view text, std::string_view token);
// The same, for every text of the error's chain.
Error hide_token(const Error& error, std::string_view token);
// The text's first `kept` bytes, the token hidden in them. An occurrence
// that runs past the cut is hidden whole, so no start of the token shows at
// the edge; the text is read only up to a form of the token past the cut.
std::string hide_token_cut(std::string_view text, std::size_t kept, std::string_view token);

}  // namespace brelmor::client::sync
