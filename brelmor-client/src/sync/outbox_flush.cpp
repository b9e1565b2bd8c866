#include "brelmor/client/sync/outbox_flush.h"

#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/store/outbox.h"
#include "brelmor/client/sync/client_message_json.h"
#include "brelmor/core/log.h"

namespace brelmor::client::sync {

namespace asio = boost::asio;

namespace {

constexpr std::string_view sync_target = "brelmor_client::sync";

}  // namespace

asio::awaitable<Status> flush_outbox(const AppState& state, WsLink& link) {
  std::shared_ptr<DbPool> pool = state.db_pool;
  for (;;) {
    auto rows = co_await runtime::run_blocking([&] { return read_outbox_batch(*pool, outbox_batch_limit); });
    if (!rows) co_return std::move(rows).error();
    if (rows->empty()) co_return std::nullopt;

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
      if (!frame) co_return Error(frame.error().message);
      if (auto e = co_await link.write_text(frame->text)) co_return e;
      // Delivered means out of this machine: only then do the rows go.
      if (auto e = co_await link.drained(link_drain_timeout)) co_return e;
    }
    if (auto e = co_await runtime::run_blocking([&] { return delete_outbox_through(*pool, highest_read); }))
      co_return e;
    if (sent > 0) log::info(sync_target, std::to_string(sent) + " opération(s) en attente transmise(s) au serveur");
  }
}

}  // namespace brelmor::client::sync
