// GET /api/v1/tiles/{layer}/{z}/{x}/{y}: a map tile from the disk cache, or
// fetched once from the COP server with the open session and kept.
//
// Answers: 200 with the tile; 204 empty when no tile can be had (no session,
// the server unreachable or refusing, an empty tile); 404 "Tuile inconnue."
// for a layer, number or suffix outside the rules; 400 from the path for a
// `z` or `x` that is not a number.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/http/message.h"

namespace brelmor::client::tiles {

boost::asio::awaitable<http::Response> map_tile(http::Request req, AppState state);

}  // namespace brelmor::client::tiles
