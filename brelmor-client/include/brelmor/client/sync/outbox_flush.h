// flush_outbox: hands the operations waiting in the outbox to the server.
//
// Reads the rows in `seq` order, 200 at a time, and sends the ones that read
// as one `offline_batch` frame (each message written anew). A batch is
// delivered once its frame has left the socket's send queue (within 10 s);
// delivered rows are deleted, up to the highest `seq` read, by one delete
// for every 1,000 rows or so and at the end of the flush: a row that does
// not read is logged and goes with its batch, so it never holds up the
// queue. Repeats until no row is left. A failure ends the flush with every
// undelivered row kept and the delivered ones deleted; a batch whose frame
// left but whose delete failed is sent again later (the server accepts a
// repeated batch).
#pragma once

#include <cstddef>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/error.h"
#include "brelmor/client/sync/ws_link.h"

namespace brelmor::client::sync {

inline constexpr int64_t outbox_batch_limit = 200;
// Delivered rows deleted together: each delete waits on the disk.
inline constexpr int64_t outbox_delete_rows = 1000;

boost::asio::awaitable<Status> flush_outbox(const AppState& state, WsLink& link);

}  // namespace brelmor::client::sync
