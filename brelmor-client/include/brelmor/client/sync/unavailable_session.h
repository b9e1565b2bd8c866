// unavailable_sync_session: the session of a build without the COP link.
//
// It fails at once with "Liaison COP non disponible dans cette version", so
// the page shows the link offline with that text, retried with back-off,
// rather than a link that seems to be connecting for ever.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/config/client_config.h"
#include "brelmor/client/error.h"

namespace brelmor::client::sync {

inline constexpr const char* kLinkUnavailableText = "Liaison COP non disponible dans cette version";

boost::asio::awaitable<Error> unavailable_sync_session(AppState state, config::ClientConfig config);

}  // namespace brelmor::client::sync
