// set_sync_status: the one operation that moves the link state the page
// shows.
//
// It takes the outbox rows as the store holds their count in memory (a count
// not known counts as 0, so a broken store never keeps the link from moving),
// then, under the status
// lock only, sets the link and the count and applies the error rule: a given
// text replaces `last_error`; no text clears it when the link goes online and
// keeps it otherwise (the previous failure stays visible while connecting or
// disabled). It cannot fail.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"

namespace brelmor::client::sync {

boost::asio::awaitable<void> set_sync_status(const AppState& state, LinkState link,
                                             std::optional<std::string> error = std::nullopt);

}  // namespace brelmor::client::sync
