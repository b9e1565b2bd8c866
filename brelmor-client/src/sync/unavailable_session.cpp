#include "brelmor/client/sync/unavailable_session.h"

namespace brelmor::client::sync {

boost::asio::awaitable<Error> unavailable_sync_session(AppState, config::ClientConfig) {
  co_return Error(link_unavailable_text);
}

}  // namespace brelmor::client::sync
