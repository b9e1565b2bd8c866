// The fetch of one tile from the COP server, with the open session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/error.h"
#include "brelmor/client/http/remote_client.h"
#include "brelmor/core/result.h"

namespace brelmor::client::tiles {

// The bytes when the server answered exactly 200, nothing for any other
// status; an error when no answer came (no session, transport, the answer
// not read whole).
using TileFetch = Expected<std::optional<std::string>, Error>;

// The server's path of a tile: the last segment as received, as one segment.
std::string remote_tile_path(std::string_view layer, uint32_t z, uint32_t x, std::string_view y_segment);

// `caller_socket`: the local caller's connection (http::LocalCaller).
boost::asio::awaitable<TileFetch> fetch_tile(const AppState& state, std::string_view layer, uint32_t z, uint32_t x,
                                             std::string_view y_segment, int caller_socket = -1);

}  // namespace brelmor::client::tiles
