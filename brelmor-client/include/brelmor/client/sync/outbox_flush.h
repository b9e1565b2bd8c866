// flush_outbox: hands the operations waiting in the outbox to the server.
//
// Reads the rows in `seq` order, 200 at a time, and sends the ones that read
// as one `offline_batch` frame (each message written anew); once the frame
// has left the socket's send queue (within 10 s) the batch's rows are
// deleted, up to the highest `seq` read: a row that does not read is logged
// and goes with its batch, so it never holds up the queue. Repeats until no
// row is left. A failure ends the flush with every unsent row kept; a batch
// whose frame left but whose delete failed is sent again later (the server
// accepts a repeated batch).
#pragma once

#include <cstddef>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/error.h"
#include "brelmor/client/sync/ws_link.h"

namespace brelmor::client::sync {

inline constexpr int64_t outbox_batch_limit = 200;

boost::asio::awaitable<Status> flush_outbox(const AppState& state, WsLink& link);

}  // namespace brelmor::client::sync
