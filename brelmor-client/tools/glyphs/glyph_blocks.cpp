/*
 * Draws glyphs from a font with FreeType, turns their grey coverage into signed distance fields
 * and packs the result as protocol-buffer bytes. Control runs from draw_glyphs, which calls
 * signed_distance_field for each glyph with ink, to encode_block, which takes the finished glyphs
 * and needs no font. The distance work rests on an exact transform done one line at a time, down
 * the columns and then along the rows. The put_ helpers append to a string, so fields appear in
 * the order of the calls.
 */
#include "glyph_blocks.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace brelmor::glyphs {

namespace {

// Finite on purpose: the transform subtracts grid values from each other, and two true infinities
// would give NaN where two of these give 0.
constexpr double kInf = 1e20;
constexpr double kRadius = 8;
constexpr double kCutoff = 0.25;

// One pass of the squared Euclidean distance transform along a line of the
// grid (lower envelope of parabolas).
void edt_1d(std::vector<double>& grid, size_t offset, size_t stride, size_t length, std::vector<double>& f,
            std::vector<size_t>& v, std::vector<double>& z) {
  v[0] = 0;
  z[0] = -kInf;
  z[1] = kInf;
  f[0] = grid[offset];
  long k = 0;
  for (size_t q = 1; q < length; ++q) {
    f[q] = grid[offset + q * stride];
    const double q2 = static_cast<double>(q * q);
    double s = 0;
    // Drop the parabolas that the new one hides; k may run down to -1.
    for (;;) {
      const size_t r = v[static_cast<size_t>(k)];
      // Where the parabolas rooted at r and q cross. With equal heights at r = 0 and q = 4 this is
      // 16 / 4 / 2 = 2, halfway. r is an earlier index than q, so the unsigned difference cannot
      // wrap.
      s = (f[q] - f[r] + q2 - static_cast<double>(r * r)) / static_cast<double>(q - r) / 2;
      if (s > z[static_cast<size_t>(k)] || --k < 0) break;
    }
    ++k;
    v[static_cast<size_t>(k)] = q;
    z[static_cast<size_t>(k)] = s;
    z[static_cast<size_t>(k) + 1] = kInf;
  }
  // j only moves forward, and the kInf after the last parabola stops it. Heights come from the
  // copy in f, because grid is overwritten here.
  for (size_t q = 0, j = 0; q < length; ++q) {
    while (z[j + 1] < static_cast<double>(q)) ++j;
    const size_t r = v[j];
    const double qr = static_cast<double>(q) - static_cast<double>(r);
    grid[offset + q * stride] = f[r] + qr * qr;
  }
}

void edt(std::vector<double>& grid, size_t x0, size_t y0, size_t width, size_t height, size_t grid_width) {
  // The scratch arrays serve both passes, so they fit the longer side; z needs one more entry for
  // the closing bound.
  const size_t n = std::max(grid_width, grid.size() / grid_width);
  std::vector<double> f(n), z(n + 1);
  std::vector<size_t> v(n);
  for (size_t x = x0; x < x0 + width; ++x) edt_1d(grid, y0 * grid_width + x, grid_width, height, f, v, z);
  for (size_t y = y0; y < y0 + height; ++y) edt_1d(grid, y * grid_width + x0, 1, width, f, v, z);
}

void put_varint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}
// Field 3 with wire type 2 gives 3 * 8 + 2 = 26, the single byte 0x1A.
void put_key(std::string& out, uint32_t field, uint32_t wire) { put_varint(out, (uint64_t{field} << 3) | wire); }
void put_uint(std::string& out, uint32_t field, uint64_t v) {
  put_key(out, field, 0);
  put_varint(out, v);
}
// Zigzag form keeps small negatives short: -1 becomes 1, 1 becomes 2, -3 becomes 5.
void put_sint(std::string& out, uint32_t field, int64_t v) {
  put_key(out, field, 0);
  put_varint(out, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}
void put_bytes(std::string& out, uint32_t field, const std::string& bytes) {
  put_key(out, field, 2);
  put_varint(out, bytes.size());
  out += bytes;
}

// Owns both handles. The face goes first because closing the library also frees its faces; null
// handles are skipped, so a setup that throws halfway still cleans up.
struct FreeType {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ~FreeType() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

bool is_control(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

}  // namespace

std::string signed_distance_field(const std::vector<uint8_t>& coverage, uint32_t width, uint32_t height) {
  const size_t gw = width + 2 * kBorder, gh = height + 2 * kBorder;
  std::vector<double> outer(gw * gh, kInf), inner(gw * gh, 0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const double a = coverage[y * width + x] / 255.0;
      if (a == 0) continue;
      const size_t j = (y + kBorder) * gw + x + kBorder;
      if (a == 1) {
        outer[j] = 0;
        inner[j] = kInf;
      } else {
        // Partly covered: the outline runs through the pixel, at a distance
        // taken from its coverage.
        const double d = 0.5 - a;
        // Coverage 0.75 gives d = -0.25, so inner holds 0.0625 and the pixel counts as a quarter
        // pixel inside; coverage 0.25 does the reverse through outer.
        outer[j] = d > 0 ? d * d : 0;
        inner[j] = d < 0 ? d * d : 0;
      }
    }
  }
  edt(outer, 0, 0, gw, gh, gw);
  // Only the glyph's own box is transformed; the border cells keep their starting 0.
  edt(inner, kBorder, kBorder, width, height, gw);
  std::string out(gw * gh, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const double d = std::sqrt(outer[i]) - std::sqrt(inner[i]);
    // d is positive outside the ink. One pixel outside gives 159; the value reaches 255 two pixels
    // inside and 0 six pixels outside.
    const double value = std::round(255 - 255 * (d / kRadius + kCutoff));
    out[i] = static_cast<char>(static_cast<uint8_t>(std::clamp(value, 0.0, 255.0)));
  }
  return out;
}

std::string encode_block(const std::string& stack_name, uint32_t begin, uint32_t end,
                         const std::vector<Glyph>& glyphs) {
  std::string stack;
  put_bytes(stack, 1, stack_name);
  put_bytes(stack, 2, std::to_string(begin) + "-" + std::to_string(end));
  for (const Glyph& g : glyphs) {
    std::string m;
    put_uint(m, 1, g.id);
    if (!g.bitmap.empty()) put_bytes(m, 2, g.bitmap);
    // Width and height exclude the border, though the bitmap's bytes include it.
    put_uint(m, 3, g.width);
    put_uint(m, 4, g.height);
    put_sint(m, 5, g.left);
    put_sint(m, 6, g.top);
    put_uint(m, 7, g.advance);
    put_bytes(stack, 3, m);
  }
  std::string out;
  put_bytes(out, 1, stack);
  return out;
}

std::vector<Glyph> draw_glyphs(const std::string& font_path, uint32_t begin, uint32_t end) {
  FreeType ft;
  if (FT_Init_FreeType(&ft.lib)) throw std::runtime_error("FreeType did not start");
  if (FT_New_Face(ft.lib, font_path.c_str(), 0, &ft.face)) throw std::runtime_error("cannot open " + font_path);
  if (FT_Set_Pixel_Sizes(ft.face, 0, kGlyphSize)) throw std::runtime_error("cannot size " + font_path);
  // FreeType gives this metric and the advance in 1/64 pixel.
  const int ascender = static_cast<int>(std::lround(ft.face->size->metrics.ascender / 64.0));
  std::vector<Glyph> out;
  for (uint32_t cp = begin; cp <= end; ++cp) {
    if (is_control(cp)) continue;
    const FT_UInt index = FT_Get_Char_Index(ft.face, cp);
    // Index 0 means the font has no glyph for this code point.
    if (index == 0) continue;
    if (FT_Load_Glyph(ft.face, index, FT_LOAD_NO_HINTING) ||
        FT_Render_Glyph(ft.face->glyph, FT_RENDER_MODE_NORMAL))
      throw std::runtime_error("cannot draw code point " + std::to_string(cp));
    const FT_GlyphSlot slot = ft.face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    Glyph g;
    g.id = cp;
    g.advance = static_cast<uint32_t>(std::lround(slot->advance.x / 64.0));
    g.left = slot->bitmap_left;
    // Measured from the ascender line instead of the baseline, so usually negative: 17 above the
    // baseline with an ascender of 22 gives -5.
    g.top = slot->bitmap_top - ascender;
    if (bm.width > 0 && bm.rows > 0) {
      g.width = bm.width;
      g.height = bm.rows;
      // Rows in FreeType's buffer may be padded, so they are read by pitch and packed tightly
      // here. The slot is reused by the next load, so nothing may keep pointing into it.
      std::vector<uint8_t> coverage(size_t{bm.width} * bm.rows);
      for (unsigned y = 0; y < bm.rows; ++y)
        for (unsigned x = 0; x < bm.width; ++x) coverage[y * bm.width + x] = bm.buffer[y * bm.pitch + x];
      g.bitmap = signed_distance_field(coverage, g.width, g.height);
    }
    // Glyphs without ink, such as a space, are kept for their advance.
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace brelmor::glyphs
