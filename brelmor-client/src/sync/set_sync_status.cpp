#include "brelmor/client/sync/set_sync_status.h"

#include <cstdint>
#include <memory>

#include "brelmor/client/store/db_pool.h"

namespace brelmor::client::sync {

namespace asio = boost::asio;

asio::awaitable<void> set_sync_status(const AppState& state, LinkState link, std::optional<std::string> error) {
  uint64_t count = 0;
  if (std::shared_ptr<store::DbPool> pool = state.db_pool) {
    // The count held in memory: a move of the link never waits on the store.
    auto counted = pool->queue_counts().get().outbox;
    if (counted && *counted > 0) count = static_cast<uint64_t>(*counted);
  }
  state.sync_status->write([&](SyncStatus& s) {
    s.link = link;
    s.pending_ops = count;
    if (error)
      s.last_error = std::move(*error);
    else if (link == LinkState::online)
      s.last_error.reset();
  });
  co_return;
}

}  // namespace brelmor::client::sync
