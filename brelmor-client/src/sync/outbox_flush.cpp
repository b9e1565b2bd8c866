#include "brelmor/client/sync/outbox_flush.h"

#include <limits>
#include <vector>

#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/store/outbox.h"
#include "brelmor/client/sync/client_message_json.h"
#include "brelmor/core/log.h"

namespace brelmor::client::sync {

namespace asio = boost::asio;

namespace {

constexpr std::string_view sync_target = "brelmor_client::sync";

// Delivered rows not yet deleted: the highest `seq` read up to the last
// delivered batch, and the number of operations each of those batches sent.
struct Delivered {
  std::optional<int64_t> through;
  std::vector<size_t> batches;
  int64_t rows = 0;
};

// Deletes every delivered row in one statement, then logs each batch it
// covered. A delete waits on the disk far longer than a batch takes to
// leave, so several batches share one.
asio::awaitable<Status> delete_delivered(DbPool& pool, Delivered& delivered) {
  if (!delivered.through) co_return std::nullopt;
  const int64_t through = *delivered.through;
  if (auto e = co_await runtime::run_blocking([&] { return delete_outbox_through(pool, through); })) co_return e;
  for (size_t sent : delivered.batches)
    if (sent > 0) log::info(sync_target, std::to_string(sent) + " opération(s) en attente transmise(s) au serveur");
  delivered = {};
  co_return std::nullopt;
}

}  // namespace

asio::awaitable<Status> flush_outbox(const AppState& state, WsLink& link) {
  std::shared_ptr<DbPool> pool = state.db_pool;
  int64_t read_through = std::numeric_limits<int64_t>::min();
  Delivered delivered;
  // What failed, once what was delivered before it is deleted.
  Status failure;
  for (;;) {
    // Rows already delivered may still be there: read past them.
    auto rows = co_await runtime::run_blocking(
        [&] { return read_outbox_batch(*pool, outbox_batch_limit, read_through); });
    if (!rows) {
      failure = std::move(rows).error();
      break;
    }
    if (rows->empty()) break;

    const int64_t highest_read = rows->back().seq;
    ClientMessage batch{ClientMessage::OfflineBatch{}};
    auto& ops = std::get<ClientMessage::OfflineBatch>(batch.kind).ops;
    ops.reserve(rows->size());
    for (OutboxRow& row : *rows) {
      std::string cause;
      if (row.payload) {
        auto message = read_client_message_text(*row.payload);
        if (message) {
          ops.push_back(std::move(*message));
          continue;
        }
        cause = message.error().display();
      } else {
        cause = row.payload.error().full();
      }
      log::warn(sync_target, "Opération en attente illisible, supprimée",
                {{"seq", std::to_string(row.seq)}, {"error", cause}});
    }
    const size_t sent = ops.size();
    if (sent > 0) {
      auto frame = encode_client_message(std::move(batch));
      if (!frame) {
        failure = Error(frame.error().message);
        break;
      }
      if (auto e = co_await link.write_text(frame->text)) {
        failure = std::move(e);
        break;
      }
      // Delivered means out of this machine: only then may the rows go.
      if (auto e = co_await link.drained(link_drain_timeout)) {
        failure = std::move(e);
        break;
      }
    }
    read_through = highest_read;
    delivered.through = highest_read;
    delivered.batches.push_back(sent);
    delivered.rows += static_cast<int64_t>(rows->size());
    if (delivered.rows >= outbox_delete_rows)
      if (auto e = co_await delete_delivered(*pool, delivered)) co_return e;
  }
  if (auto e = co_await delete_delivered(*pool, delivered)) co_return failure ? std::move(failure) : std::move(e);
  co_return failure;
}

}  // namespace brelmor::client::sync
