// The tiles group of the local API: the map tile proxy and the label glyphs.
#pragma once

#include "brelmor/client/app_state.h"
#include "brelmor/client/http/router.h"

namespace brelmor::client::tiles {

http::Router<AppState> tile_routes();

}  // namespace brelmor::client::tiles
