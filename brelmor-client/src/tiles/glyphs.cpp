/*
 * Answers a glyph range from a table of blocks by exact name; an unknown range gets the same
 * content type with an empty body.
 */
#include "brelmor/client/tiles/glyphs.h"

namespace brelmor::client::tiles {

http::Response glyph_range(std::string_view range) {
  for (const GlyphBlock& b : glyph_blocks())
    if (b.name == range) return http::static_response(http::StaticBody{kGlyphContentType, b.bytes});
  return http::static_response(http::StaticBody{kGlyphContentType, {}});
}

}  // namespace brelmor::client::tiles
