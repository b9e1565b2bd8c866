#include "brelmor/client/sync/set_sync_status.h"

#include <cstdint>
#include <memory>

#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/store/outbox.h"

namespace brelmor::client::sync {

namespace asio = boost::asio;

asio::awaitable<void> set_sync_status(const AppState& state, LinkState link, std::optional<std::string> error) {
  uint64_t count = 0;
  if (std::shared_ptr<store::DbPool> pool = state.db_pool) {
    auto counted = co_await runtime::run_blocking([&] { return store::count_outbox(*pool); });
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
}

}  // namespace brelmor::client::sync
