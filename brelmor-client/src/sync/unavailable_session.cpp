/*
 * Provides a sync session that opens no link and ends at once with a fixed error.
 */
#include "brelmor/client/sync/unavailable_session.h"

namespace brelmor::client::sync {

boost::asio::awaitable<Error> unavailable_sync_session(AppState, config::ClientConfig) {
  co_return Error(kLinkUnavailableText);
}

}  // namespace brelmor::client::sync
