// Map glyph blocks: one block of 256 code points of a font, each glyph drawn
// at 24 pixels as a signed distance field with a 3-pixel border, written in
// the protocol-buffer layout that the map library reads
// (glyphs { stacks { name, range, glyphs { id, bitmap, width, height, left,
// top, advance } } }).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brelmor::glyphs {

// The drawn form of one glyph before encoding.
struct Glyph {
  uint32_t id = 0;
  std::string bitmap;  // (width + 6) x (height + 6) bytes; empty for a glyph without ink
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t left = 0;
  int32_t top = 0;
  uint32_t advance = 0;
};

inline constexpr int kGlyphSize = 24;
inline constexpr int kBorder = 3;

// The signed distance field of a coverage bitmap (0 outside, 255 inside),
// `width` by `height`, grown by kBorder on each side: 192 on the outline,
// falling by 255/8 per pixel outward.
std::string signed_distance_field(const std::vector<uint8_t>& coverage, uint32_t width, uint32_t height);

// The encoded block: one stack named `stack_name`, its range text "begin-end",
// and the glyphs in the given order.
std::string encode_block(const std::string& stack_name, uint32_t begin, uint32_t end,
                         const std::vector<Glyph>& glyphs);

// Draws every code point of [begin, end] that the font at `font_path` holds,
// controls left out, ascending. Throws std::runtime_error on a font failure.
std::vector<Glyph> draw_glyphs(const std::string& font_path, uint32_t begin, uint32_t end);

}  // namespace brelmor::glyphs
