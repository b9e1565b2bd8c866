// flush_outbox: hands the operations waiting in the outbox to the server.
//
// Reads the rows in `seq` order, 200 at a time, and sends the ones that read
// as one `offline_batch` frame (each message written anew). Every 1,000 rows
// or so, and at the end, it waits for the socket's send queue to empty
// (within 10 s): the frames written so far have then left this machine, and
// their rows are deleted in one statement, up to the highest `seq` read. A
// row that does not read is logged and goes with its batch, so it never
// holds up the queue. Repeats until no row is left. A failure ends the flush
// with every row not known to have left kept: such a row, or one whose
// delete failed, is sent again later (the server accepts a repeated batch).
#pragma once

#include <cstddef>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/error.h"
#include "brelmor/client/sync/ws_link.h"

namespace brelmor::client::sync {

inline constexpr int64_t kOutboxBatchLimit = 200;
// Rows whose delivery is awaited and which are deleted together.
inline constexpr int64_t kOutboxDeleteRows = 1000;

boost::asio::awaitable<Status> flush_outbox(const AppState& state, WsLink& link);

}  // namespace brelmor::client::sync
