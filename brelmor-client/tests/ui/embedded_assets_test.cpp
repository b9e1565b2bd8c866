/*
 * Checks the client's in-memory assets against the source files they were built from. One
 * hand-written list of routes is the reference: the first two tests compare the served routes and
 * the library and module table with it, row by row. The later tests take single assets through the
 * lookup function and check their content, shared storage and treatment of odd paths. The last
 * test reads the served page itself and compares its script tags with the table, so adding a
 * script means changing the page, the table and the list together.
 */
#include "brelmor/client/ui/embedded_assets.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brelmor::client::ui {
namespace {

// Reads the whole file in binary mode, so that no line-ending conversion can make it differ from
// the embedded bytes.
std::string read_file(const std::string& relative) {
  std::ifstream in(std::string(BRELMOR_SOURCE_DIR) + "/" + relative, std::ios::binary);
  // A non-fatal check, since the fatal ASSERT macros cannot be used in a function that returns a
  // value. An unreadable file therefore gives an empty string, and the caller goes on to compare
  // with that.
  EXPECT_TRUE(in) << relative;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One served path, the content type it must carry and the file, relative to the source root, whose
// bytes it must equal. Two routes may name the same source, as "/" and "/config" do.
struct ExpectedRoute {
  const char* path;
  std::string_view type;
  const char* source;
};

// Every route the program serves from memory, in registration order.
const std::vector<ExpectedRoute> kExpectedRoutes = {
    {"/vendor/tailwindcss.js", kJavaScriptType, "node_modules/tailwindcss-cdn/3.4.10/tailwindcss.js"},
    {"/vendor/maplibre-gl.js", kJavaScriptType, "node_modules/maplibre-gl/dist/maplibre-gl.js"},
    {"/vendor/maplibre-gl.css", kCssType, "node_modules/maplibre-gl/dist/maplibre-gl.css"},
    {"/vendor/pmtiles.js", kJavaScriptType, "node_modules/pmtiles/dist/pmtiles.js"},
    {"/static/client/js/actions.js", kJavaScriptType, "brelmor-client/assets/js/actions.js"},
    {"/static/client/js/offline-relay.js", kJavaScriptType, "brelmor-client/assets/js/offline-relay.js"},
    {"/static/client/js/state.js", kJavaScriptType, "brelmor-client/assets/js/state.js"},
    {"/static/client/js/map.js", kJavaScriptType, "brelmor-client/assets/js/map.js"},
    {"/static/client/js/track-radar.js", kJavaScriptType, "brelmor-client/assets/js/track-radar.js"},
    {"/static/client/js/tracks.js", kJavaScriptType, "brelmor-client/assets/js/tracks.js"},
    {"/static/client/js/measure.js", kJavaScriptType, "brelmor-client/assets/js/measure.js"},
    {"/static/client/js/avatar.js", kJavaScriptType, "brelmor-client/assets/js/avatar.js"},
    {"/static/client/js/account.js", kJavaScriptType, "brelmor-client/assets/js/account.js"},
    {"/static/client/js/track-photos.js", kJavaScriptType, "brelmor-client/assets/js/track-photos.js"},
    {"/static/client/js/zone-geometry.js", kJavaScriptType, "brelmor-client/assets/js/zone-geometry.js"},
    {"/static/client/js/zones.js", kJavaScriptType, "brelmor-client/assets/js/zones.js"},
    {"/static/client/js/drawing.js", kJavaScriptType, "brelmor-client/assets/js/drawing.js"},
    {"/static/client/js/zones-store.js", kJavaScriptType, "brelmor-client/assets/js/zones-store.js"},
    {"/static/client/js/mission-api.js", kJavaScriptType, "brelmor-client/assets/js/mission-api.js"},
    {"/static/client/js/mission-route.js", kJavaScriptType, "brelmor-client/assets/js/mission-route.js"},
    {"/static/client/js/missions.js", kJavaScriptType, "brelmor-client/assets/js/missions.js"},
    {"/static/client/js/mission-editor.js", kJavaScriptType, "brelmor-client/assets/js/mission-editor.js"},
    {"/static/client/js/mission-waypoints.js", kJavaScriptType, "brelmor-client/assets/js/mission-waypoints.js"},
    {"/static/client/js/mission-sheet.js", kJavaScriptType, "brelmor-client/assets/js/mission-sheet.js"},
    {"/static/client/js/mission-prep.js", kJavaScriptType, "brelmor-client/assets/js/mission-prep.js"},
    {"/static/client/js/mission-display.js", kJavaScriptType, "brelmor-client/assets/js/mission-display.js"},
    {"/static/client/js/landmarks.js", kJavaScriptType, "brelmor-client/assets/js/landmarks.js"},
    {"/static/client/js/aerodromes.js", kJavaScriptType, "brelmor-client/assets/js/aerodromes.js"},
    {"/static/client/js/weather-layer.js", kJavaScriptType, "brelmor-client/assets/js/weather-layer.js"},
    {"/static/client/js/weather-ui.js", kJavaScriptType, "brelmor-client/assets/js/weather-ui.js"},
    {"/static/client/js/chat.js", kJavaScriptType, "brelmor-client/assets/js/chat.js"},
    {"/static/client/js/settings.js", kJavaScriptType, "brelmor-client/assets/js/settings.js"},
    {"/static/client/js/ownship.js", kJavaScriptType, "brelmor-client/assets/js/ownship.js"},
    {"/static/client/js/update-banner.js", kJavaScriptType, "brelmor-client/assets/js/update-banner.js"},
    {"/static/fonts/inter-latin.woff2", kWoff2Type,
     "node_modules/@fontsource-variable/inter/files/inter-latin-wght-normal.woff2"},
    {"/static/fonts/jetbrains-mono-latin.woff2", kWoff2Type,
     "node_modules/@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-wght-normal.woff2"},
    {"/static/fonts/space-grotesk-latin.woff2", kWoff2Type,
     "node_modules/@fontsource-variable/space-grotesk/files/space-grotesk-latin-wght-normal.woff2"},
    {"/static/theme.config.js", kJavaScriptType, "brelmor-client/assets/theme.config.js"},
    {"/static/theme.css", kCssType, "brelmor-client/assets/theme.css"},
    {"/", kHtmlType, "brelmor-client/assets/index.html"},
    {"/config", kHtmlType, "brelmor-client/assets/index.html"},
};

TEST(EmbeddedAssets, RoutesComeInRegistrationOrderWithTheirTypesAndFileBytes) {
  const auto routes = embedded_routes();
  // Fatal on purpose: the loop below indexes both lists with the same counter and would run past
  // the end of the expected one if the sizes differed.
  ASSERT_EQ(routes.size(), kExpectedRoutes.size());
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const ExpectedRoute& want = kExpectedRoutes[i];
    SCOPED_TRACE(want.path);
    EXPECT_EQ(routes[i].path, want.path);
    EXPECT_EQ(routes[i].content_type, want.type);
    // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so that a mismatch prints the
    // source's name and not two whole scripts or fonts.
    EXPECT_TRUE(routes[i].bytes == read_file(want.source)) << "bytes differ from " << want.source;
  }
}

// The expected rows are filtered out of the full route list by prefix, which leaves out the fonts,
// the theme files and the two page routes. The order of the remaining rows is kept and is part of
// what is compared.
TEST(EmbeddedAssets, TableHoldsTheLibrariesThenTheModules) {
  const auto table = embedded_asset_table();
  const auto routes = embedded_routes();
  std::vector<std::string_view> want;
  for (const ExpectedRoute& r : kExpectedRoutes) {
    const std::string_view path = r.path;
    if (path.starts_with("/vendor/") || path.starts_with("/static/client/js/")) want.push_back(path);
  }
  std::vector<std::string_view> got;
  for (const EmbeddedAsset& row : table) got.push_back(row.path);
  EXPECT_EQ(got, want);
  // The same address, not merely equal rows: the table has to be the leading part of the route
  // array itself. A separate copy would fail here even with identical content.
  EXPECT_EQ(table.data(), routes.data());
  EXPECT_EQ(table[0].path, "/vendor/tailwindcss.js");
  EXPECT_EQ(table[3].path, "/vendor/pmtiles.js");
  // Rows 0 to 3 are the four vendor files, so modules start at index 4. A fifth library would need
  // this number changed as well as the expected list.
  for (std::size_t i = 4; i < table.size(); ++i) {
    EXPECT_TRUE(table[i].path.starts_with("/static/client/js/")) << table[i].path;
    EXPECT_EQ(table[i].content_type, kJavaScriptType);
  }
}

TEST(EmbeddedAssets, IndexAndConfigShareOneCopyOfThePage) {
  const EmbeddedAsset* root = find_asset("/");
  const EmbeddedAsset* config = find_asset("/config");
  // Both lookups must succeed before their results are dereferenced below.
  ASSERT_NE(root, nullptr);
  ASSERT_NE(config, nullptr);
  // Equal pointers and equal sizes together show one shared buffer; two embedded copies of the
  // same page would pass a comparison of content but not this one.
  EXPECT_EQ(root->bytes.data(), config->bytes.data());
  EXPECT_EQ(root->bytes.size(), config->bytes.size());
  EXPECT_EQ(config->content_type, kHtmlType);
  EXPECT_TRUE(root->bytes.starts_with("<!DOCTYPE html>"));
}

TEST(EmbeddedAssets, FontsAreWoff2Files) {
  for (const char* path : {"/static/fonts/inter-latin.woff2", "/static/fonts/jetbrains-mono-latin.woff2",
                           "/static/fonts/space-grotesk-latin.woff2"}) {
    SCOPED_TRACE(path);
    const EmbeddedAsset* font = find_asset(path);
    ASSERT_NE(font, nullptr);
    // The literal is written out here because the route test compares with the named constant and
    // would not notice a wrong value in it.
    EXPECT_EQ(font->content_type, "font/woff2");
    // The four bytes that open every WOFF2 file, which tells a real font from, for example, a text
    // page stored under a font's name.
    EXPECT_TRUE(font->bytes.starts_with("wOF2"));
  }
}

TEST(EmbeddedAssets, LookupIgnoresTheQueryAndRefusesUnknownPaths) {
  const EmbeddedAsset* plain = find_asset("/static/client/js/state.js");
  ASSERT_NE(plain, nullptr);
  // Compares addresses, so the query must be cut off before the search and lead to the very same
  // row.
  EXPECT_EQ(find_asset("/static/client/js/state.js?x=1"), plain);
  EXPECT_EQ(find_asset("/?v=2"), find_asset("/"));
  // Each of these is close to a real path: a missing module, an empty path, a bare directory, a
  // prefix, a trailing slash, a dot-dot segment, a change of case and a shortened extension. None
  // may match, so the lookup has to compare exactly and must not normalise the path.
  for (const char* unknown : {"/static/client/js/missing.js", "", "/static/client/js/", "/vendor",
                              "/vendor/maplibre-gl.js/", "/static/theme.css/../theme.css", "/CONFIG",
                              "/static/fonts/inter-latin.woff"}) {
    EXPECT_EQ(find_asset(unknown), nullptr) << unknown;
  }
}

TEST(EmbeddedAssets, PathsAreUniqueAndBodiesNonEmpty) {
  std::set<std::string_view> seen;
  for (const EmbeddedAsset& asset : embedded_routes()) {
    // The second member of insert's result is false when the path was already in the set, which is
    // how a duplicate shows.
    EXPECT_TRUE(seen.insert(asset.path).second) << "duplicate " << asset.path;
    EXPECT_FALSE(asset.bytes.empty()) << asset.path;
  }
}

// The page loads its modules in the order of the table's module rows, and
// names only files that the program serves.
TEST(EmbeddedAssets, PageScriptsFollowTheTableAndExist) {
  // Copied into a named string because the regex iterators below point into it and need it to live
  // as long as they do.
  const std::string page(find_asset("/")->bytes);
  // The raw string needs its own delimiter because the pattern itself contains a parenthesis
  // followed by a quote, which would otherwise end it. A tag is matched when src directly follows
  // the word script.
  const std::regex src_attr(R"re(<script src="([^"]+)")re");
  std::vector<std::string> body_scripts;
  std::vector<std::string> all_scripts;
  const auto body_at = page.find("<body");
  ASSERT_NE(body_at, std::string::npos);
  for (auto it = std::sregex_iterator(page.begin(), page.end(), src_attr); it != std::sregex_iterator(); ++it) {
    all_scripts.push_back((*it)[1]);
    // The match's offset decides the group: a script placed before the body tag is checked for
    // existence but stays out of the order comparison.
    if (static_cast<std::size_t>(it->position()) > body_at) body_scripts.push_back((*it)[1]);
  }
  std::vector<std::string> modules;
  for (const EmbeddedAsset& row : embedded_asset_table()) {
    if (row.path.starts_with("/static/client/js/")) modules.emplace_back(row.path);
  }
  // Equality of the whole lists catches a module missing from the page, an extra script in the
  // body and a changed order alike.
  EXPECT_EQ(body_scripts, modules);
  for (const std::string& src : all_scripts) EXPECT_NE(find_asset(src), nullptr) << src;
  EXPECT_EQ(page.find("<script>"), std::string::npos) << "the page holds no inline script";
}

}  // namespace
}  // namespace brelmor::client::ui
