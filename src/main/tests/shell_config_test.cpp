/*
 * Checks the built configuration record against fixed values and against the files in the source
 * tree. Each test builds its own record and stops at once if that fails. The names and version are
 * compared literally, the icon through its decoded pixels, and the embedded page and icon byte for
 * byte with their source files. The last test asks for request paths and expects only the boot
 * page to be served.
 */
#include "shell_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace brelmor::shell {
namespace {

// A file that cannot be opened gives an empty string, which is why the icon check below asks for
// non-empty content. Binary mode keeps the bytes unchanged for the comparisons.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The macro has to be defined by the build as a string literal with the folder that holds "icons"
// and "ui".
const std::string kSourceDir = BRELMOR_SHELL_SOURCE_DIR;

TEST(ShellConfig, NamesTheApplication) {
  auto c = build_shell_config();
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->product_name, "Brelmor");
  // The version is expected in two strings and in three separate numbers, so a new version means
  // changing all of them here.
  EXPECT_EQ(c->version, "1.7.2");
  EXPECT_EQ(c->identifier, "fr.zerlon.brelmor");
  EXPECT_EQ(c->frontend_folder, "ui");
  EXPECT_EQ(c->package.name, "Brelmor");
  EXPECT_EQ(c->package.version, "1.7.2");
  EXPECT_EQ(c->package.version_major, 1);
  EXPECT_EQ(c->package.version_minor, 7);
  EXPECT_EQ(c->package.version_patch, 2);
  EXPECT_EQ(c->package.description, "Brelmor — poste de bord tactique maritime (client lourd)");
  EXPECT_EQ(c->package.package_name, "brelmor-desktop");
  EXPECT_FALSE(c->package.authors.empty());
  EXPECT_EQ(c->icon_files, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                     "icons/128x128@2x.png", "icons/icon.png", "icons/icon.ico"}));
  EXPECT_TRUE(c->allowed_commands.empty());
  // Every listed icon exists beside the configuration.
  for (const auto& f : c->icon_files) EXPECT_FALSE(read_file(kSourceDir + "/" + f).empty()) << f;
}

TEST(ShellConfig, DefaultIconIsTheDecoded32PixelPicture) {
  auto c = build_shell_config();
  ASSERT_TRUE(c) << c.error();
  const auto& icon = c->default_window_icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  // 32 x 32 pixels of 4 bytes make 4096. The check is fatal because the pixel reads below rely on
  // that size.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Rows follow each other from the top, so pixel (2, 16) starts at byte (16 * 32 + 2) * 4 = 2056,
  // and index 3 from there is its alpha. The pointer is valid as long as the record is.
  auto px = [&](int x, int y) { return &icon.rgba[static_cast<size_t>(y * 32 + x) * 4]; };
  // Transparent corners, the dark field beside the rings, an opaque middle.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(px(x, y)[3], 0) << x << "," << y;
  const unsigned char* field = px(2, 16);
  // The three bytes are the same colour as the page background #181F27 checked further down.
  EXPECT_EQ(field[0], 0x18);
  EXPECT_EQ(field[1], 0x1F);
  EXPECT_EQ(field[2], 0x27);
  EXPECT_EQ(field[3], 255);
  EXPECT_EQ(px(16, 16)[3], 255);
  // The embedded bytes are those of the file in the source tree, not icon.png.
  EXPECT_EQ(std::string(icon_32_png()), read_file(kSourceDir + "/icons/32x32.png"));
  EXPECT_NE(std::string(icon_32_png()), read_file(kSourceDir + "/icons/icon.png"));
}

TEST(ShellConfig, EmbedsOnlyTheBootPage) {
  auto c = build_shell_config();
  ASSERT_TRUE(c) << c.error();
  ASSERT_EQ(c->embedded_frontend.size(), 1u);
  auto page = c->embedded_frontend.at("/index.html");
  // The size is in bytes, and the path test below expects the same number, so an edit to the page
  // means changing both.
  EXPECT_EQ(page.size(), 272u);
  EXPECT_EQ(std::string(page), read_file(kSourceDir + "/ui/index.html"));
  std::string p(page);
  // Searching backwards from position 0 can match only at the very start.
  EXPECT_EQ(p.rfind("<!doctype html>", 0), 0u);
  EXPECT_NE(p.find("<html lang=\"fr\">"), std::string::npos);
  EXPECT_NE(p.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(p.find("<title>Brelmor</title>"), std::string::npos);
  EXPECT_NE(p.find("<body style=\"background:#181F27;color:#E2E8F0;font-family:sans-serif;display:grid;"
                   "place-items:center;height:100vh;margin:0\">"),
            std::string::npos);
  EXPECT_NE(p.find("<p>Démarrage du poste de bord\u2026</p>"), std::string::npos);
  // The page must not need further files, as the shell embeds nothing else to answer such
  // requests.
  for (const char* absent : {"<script", "<link", "<img", "<style"}) EXPECT_EQ(p.find(absent), std::string::npos);
}

TEST(ShellConfig, ServesTheBootPageAndNothingElse) {
  auto c = build_shell_config();
  ASSERT_TRUE(c) << c.error();
  for (const char* path : {"/index.html", "/", ""}) {
    auto page = embedded_file(*c, path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->size(), 272u) << path;
  }
  // Paths have to match exactly: nothing is completed, shortened or resolved, so "/../index.html"
  // and a trailing slash find nothing.
  for (const char* path : {"/index.htm", "/../index.html", "/icons/32x32.png", "index.html", "/index.html/"})
    EXPECT_FALSE(embedded_file(*c, path)) << path;
}

}  // namespace
}  // namespace brelmor::shell
