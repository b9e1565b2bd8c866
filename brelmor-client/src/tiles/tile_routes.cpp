#include "brelmor/client/tiles/tile_routes.h"

#include "brelmor/client/tiles/glyphs.h"
#include "brelmor/client/tiles/map_tile.h"

namespace brelmor::client::tiles {

http::Router<AppState> tile_routes() {
  http::Router<AppState> router;
  // A tile the map no longer wants is not fetched for nobody.
  router.get("/api/v1/tiles/{layer}/{z}/{x}/{y}", map_tile).cancel_on_close();
  // The three blocks held go out from the read-only data without a copy;
  // any other range segment gets the empty block.
  for (const GlyphBlock& b : glyph_blocks())
    router.get_static("/static/glyphs/{fontstack}/" + std::string(b.name), http::StaticBody{kGlyphContentType, b.bytes});
  router.get("/static/glyphs/{fontstack}/{range}", [](const http::Request& req, AppState&) {
    const std::string* range = req.param("range");
    return glyph_range(range ? *range : std::string_view{});
  });
  return router;
}

}  // namespace brelmor::client::tiles
