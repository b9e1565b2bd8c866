// Build step: draws the map's glyph blocks from a font and writes them, with
// a source file that compiles them into the program's read-only data.
//
//   generate_glyphs <font file> <stack name> <out dir> <out.cpp>
//
// The blocks are the three ranges the map's labels use: Latin-1, Latin
// Extended-A and B, and General Punctuation up to the euro sign.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "glyph_blocks.h"

namespace {

struct Range {
  uint32_t begin, end, last;  // the block, and its last code point drawn
};
constexpr Range kRanges[] = {{0, 255, 255}, {256, 511, 511}, {8192, 8447, 8364}};

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: generate_glyphs <font file> <stack name> <out dir> <out.cpp>\n";
    return 2;
  }
  try {
    using namespace brelmor::glyphs;
    const std::string font = argv[1], stack = argv[2], dir = argv[3];
    std::string cpp =
        "// Generated at build time from " + font + "; do not edit.\n"
        "#include \"brelmor/client/tiles/glyphs.h\"\n\n";
    std::string rows;
    int n = 0;
    for (const Range& r : kRanges) {
      const std::vector<Glyph> glyphs = draw_glyphs(font, r.begin, r.last);
      if (glyphs.empty()) throw std::runtime_error("no glyph in " + std::to_string(r.begin));
      const std::string name = std::to_string(r.begin) + "-" + std::to_string(r.end) + ".pbf";
      const std::string path = dir + "/" + name;
      if (path.find_first_of("\"\\") != std::string::npos) throw std::runtime_error("unusable path " + path);
      write_file(path, encode_block(stack, r.begin, r.end, glyphs));
      const std::string id = "brelmor_glyphs_" + std::to_string(n++);
      cpp += "asm(\".pushsection .rodata.brelmor_glyphs,\\\"a\\\"\\n\"\n"
             "    \".globl " + id + "_begin\\n.hidden " + id + "_begin\\n" + id + "_begin:\\n\"\n"
             "    \".incbin \\\"" + path + "\\\"\\n\"\n"
             "    \".globl " + id + "_end\\n.hidden " + id + "_end\\n" + id + "_end:\\n\"\n"
             "    \".popsection\\n\");\n"
             "extern \"C\" const char " + id + "_begin[];\n"
             "extern \"C\" const char " + id + "_end[];\n";
      rows += "      {\"" + name + "\", {" + id + "_begin, static_cast<std::size_t>(" + id + "_end - " + id +
              "_begin)}},\n";
    }
    cpp += "\nnamespace brelmor::client::tiles {\n\n"
           "std::span<const GlyphBlock> glyph_blocks() {\n"
           "  static const GlyphBlock blocks[] = {\n" + rows + "  };\n"
           "  return blocks;\n}\n\n}  // namespace brelmor::client::tiles\n";
    write_file(argv[4], cpp);
  } catch (const std::exception& e) {
    std::cerr << "generate_glyphs: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
