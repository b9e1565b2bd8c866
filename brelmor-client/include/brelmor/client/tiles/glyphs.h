// The map's label glyphs: three blocks of the bold sans font, drawn as
// signed distance fields at build time and compiled in. Any font stack asked
// for gets the same blocks; a block not held is an empty answer, never 404.
#pragma once

#include <span>
#include <string_view>

#include "brelmor/client/http/message.h"

namespace brelmor::client::tiles {

struct GlyphBlock {
  std::string_view name;   // the last path segment, "0-255.pbf"
  std::string_view bytes;  // the encoded block
};

// "0-255.pbf", "256-511.pbf", "8192-8447.pbf", in this order.
std::span<const GlyphBlock> glyph_blocks();

inline constexpr std::string_view kGlyphContentType = "application/x-protobuf";

// GET /static/glyphs/{fontstack}/{range}: the block whose name is `range`
// byte for byte, else an empty body; 200 either way.
http::Response glyph_range(std::string_view range);

}  // namespace brelmor::client::tiles
