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

constexpr std::string_view kSyncTarget = "brelmor_client::sync";

// Batches written since the last delete: the highest `seq` read up to the
// last of them, whether a frame went out, and the number of operations each
// batch sent.
struct Written {
  std::optional<int64_t> through;
  bool frames = false;
  std::vector<size_t> batches;
  int64_t rows = 0;
};

// Once the socket's send queue is empty every frame written so far has left
// this machine: the rows of those batches are deleted in one statement, then
// each batch is logged. Waiting on the peer's acknowledgement and on the
// disk for every batch would cost far more than sending it.
asio::awaitable<Status> delete_delivered(store::DbPool& pool, WsLink& link, Written& written) {
  if (!written.through) co_return Status();
  if (written.frames)
    if (auto e = co_await link.drained(kLinkDrainTimeout); !e.ok()) co_return e;
  const int64_t through = *written.through;
  if (auto e = co_await runtime::run_blocking([&] { return store::delete_outbox_through(pool, through); });
      !e.ok())
    co_return e;
  for (size_t sent : written.batches)
    if (sent > 0) log::info(kSyncTarget, std::to_string(sent) + " opération(s) en attente transmise(s) au serveur");
  written = {};
  co_return Status();
}

}  // namespace

asio::awaitable<Status> flush_outbox(const AppState& state, WsLink& link) {
  std::shared_ptr<store::DbPool> pool = state.db_pool;
  int64_t read_through = std::numeric_limits<int64_t>::min();
  Written written;
  for (;;) {
    // Rows written but not yet deleted are still there: read past them.
    auto rows = co_await runtime::run_blocking(
        [&] { return store::read_outbox_batch(*pool, kOutboxBatchLimit, read_through); });
    if (!rows) co_return std::move(rows).error();
    if (rows->empty()) break;

    const int64_t highest_read = rows->back().seq;
    ClientMessage batch{ClientMessage::OfflineBatch{}};
    auto& ops = std::get<ClientMessage::OfflineBatch>(batch.kind).ops;
    ops.reserve(rows->size());
    for (store::OutboxRow& row : *rows) {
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
      log::warn(kSyncTarget, "Opération en attente illisible, supprimée",
                {{"seq", std::to_string(row.seq)}, {"error", cause}});
    }
    const size_t sent = ops.size();
    if (sent > 0) {
      auto frame = encode_client_message(std::move(batch));
      if (!frame) co_return Error(frame.error().message);
      // A failure keeps every row not known to have left.
      if (auto e = co_await link.write_text(frame->text); !e.ok()) co_return e;
      written.frames = true;
    }
    read_through = highest_read;
    written.through = highest_read;
    written.batches.push_back(sent);
    written.rows += static_cast<int64_t>(rows->size());
    if (written.rows >= kOutboxDeleteRows)
      if (auto e = co_await delete_delivered(*pool, link, written); !e.ok()) co_return e;
  }
  co_return co_await delete_delivered(*pool, link, written);
}

}  // namespace brelmor::client::sync
