// The tile cache's names, answers and files.
#include "brelmor/client/tiles/tile_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "temp_dir.h"

namespace brelmor::client::tiles {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Checks the steps a tile goes through: URL segments are parsed to numbers, the layer and numbers
// become a path if they are in range, bytes are stored, read and touched at that path, and a reply
// is built around them. The tests share no state, and those that write files each make their own
// temporary folder.
TEST(TileCache, ZAndXAreUnsignedDecimalsWithAnOptionalPlus) {
  // 4294967295 is the largest 32-bit value; one more is refused, not wrapped to 0. Leading zeros
  // are accepted, so "007" is 7.
  const std::vector<std::pair<std::string, std::optional<uint32_t>>> cases = {
      {"0", 0},           {"22", 22},         {"+5", 5},           {"007", 7},          {"4294967295", 4294967295u},
      {"4294967296", {}}, {"-1", {}},         {"+", {}},           {"", {}},            {"abc", {}},
      {"1 ", {}},         {"++1", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_u32(text), want) << text;
}

TEST(TileCache, TheLastSegmentIsDigitsWithAtMostOneShortSuffix) {
  // Stricter than parse_u32 about signs: "+340" is refused here. The suffix may have ten
  // characters but not eleven, and a bare dot is not a suffix.
  const std::vector<std::pair<std::string, std::optional<uint32_t>>> cases = {
      {"340", 340},       {"340.png", 340},  {"340.jpg", 340},  {"5.abcdefghij", 5}, {"5.PNG", 5},
      {"5.abcdefghijk", {}}, {"5.", {}},     {".png", {}},      {"+340", {}},        {"-1", {}},
      {"34a", {}},        {"4294967296", {}}, {"5.png.png", {}}, {"5.p-g", {}},      {"5.pn%67", {}},
      {"", {}},           {"5/6", {}},       {"5.png?x", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(tile_y_number(text), want) << text;
}

TEST(TileCache, PathsForTheSixLayersInRangeOnly) {
  const fs::path d = "/data";
  EXPECT_EQ(tile_cache_path(d, "osm", 10, 511, 340), fs::path("/data/tiles/osm/10/511/340"));
  EXPECT_EQ(tile_cache_path(d, "osm", 0, 0, 0), fs::path("/data/tiles/osm/0/0/0"));
  // Zoom z has 2^z tiles a side, so the last index is 2^z - 1: 0 at zoom 0, and 4194303 at zoom
  // 22, the deepest accepted.
  EXPECT_EQ(tile_cache_path(d, "seamark", 22, 4194303, 4194303), fs::path("/data/tiles/seamark/22/4194303/4194303"));
  for (std::string_view layer : kTileLayers) EXPECT_TRUE(tile_cache_path(d, layer, 1, 1, 1)) << layer;
  EXPECT_FALSE(tile_cache_path(d, "osm", 0, 1, 0));
  EXPECT_FALSE(tile_cache_path(d, "osm", 0, 0, 1));
  EXPECT_FALSE(tile_cache_path(d, "osm", 23, 0, 0));
  EXPECT_FALSE(tile_cache_path(d, "osm", 22, 4194304, 0));
  // Layer names must match exactly, case included, so ".." or "osm/.." never becomes part of a
  // path.
  for (const char* layer : {"OSM", "openseamap", "", "..", "osm/..", "ign"})
    EXPECT_FALSE(tile_cache_path(d, layer, 1, 0, 0)) << layer;
}

TEST(TileCache, TheContentTypeComesFromTheFirstTwoBytes) {
  // JPEG needs both FF and D8, so a lone FF falls through. PNG is the default, not a detected
  // type: even GIF bytes are labelled so.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xFF\xD8\xFF\xE0", "image/jpeg"}, {"\xFF\xD8", "image/jpeg"}, {"\xFF", "image/png"},
      {"\x89PNG", "image/png"},           {"GIF8", "image/png"},
  };
  for (const auto& [bytes, type] : cases) {
    http::Response r = tile_response(bytes);
    EXPECT_EQ(r.result_int(), 200u);
    EXPECT_EQ(r[http::beast_http::field::content_type], type);
    EXPECT_EQ(r[http::beast_http::field::cache_control], "max-age=86400");
    EXPECT_EQ(r["x-content-type-options"], "nosniff");
    EXPECT_EQ(r.body(), bytes);
  }
}

timespec times_of(const fs::path& p, bool access) {
  // Zeroed first, so a failed stat gives time 0 and not leftover memory.
  struct stat st {};
  ::stat(p.c_str(), &st);
  return access ? st.st_atim : st.st_mtim;
}

TEST(TileCache, TouchRefreshesOnlyTheModificationTimeAndCreatesNothing) {
  TempDir dir;
  const fs::path file = dir / "tile";
  testing::write_file(file, "bytes");
  // Access time first, then modification time, both set far in the past so that any refresh shows.
  const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
  touch_file(file);
  // Checked before the file is read back below, since a read may itself move the access time.
  EXPECT_EQ(times_of(file, true).tv_sec, 1'000'000'000);
  EXPECT_GT(times_of(file, false).tv_sec, 1'700'000'000);
  EXPECT_EQ(testing::read_file(file), "bytes");
  touch_file(dir / "missing");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(TileCache, StoreWritesThroughATemporaryFileAndLeavesNoneBehind) {
  TempDir dir;
  const fs::path file = dir / "tiles/osm/3/1/2";
  ASSERT_TRUE(store_cached_tile(file, "first").ok());
  ASSERT_TRUE(store_cached_tile(file, "second, longer").ok());
  EXPECT_EQ(read_cached_tile(file), "second, longer");
  std::vector<std::string> names;
  // Lists the whole folder, so a leftover temporary file of either store would appear beside the
  // tile "2".
  for (auto& e : fs::directory_iterator(file.parent_path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"2"});
}

TEST(TileCache, StoreFailsWithTheSystemsTextWhenTheFolderCannotBeMade) {
  TempDir dir;
  testing::write_file(dir / "tiles", "a file where the folder should be");
  auto e = store_cached_tile(dir / "tiles/osm/0/0/0", "x");
  ASSERT_FALSE(e.ok());
  EXPECT_FALSE(e.error().full().empty());
}

TEST(TileCache, OnlyANonEmptyRegularFileIsACachedTile) {
  TempDir dir;
  EXPECT_FALSE(read_cached_tile(dir / "missing"));
  testing::write_file(dir / "empty", "");
  EXPECT_FALSE(read_cached_tile(dir / "empty"));
  fs::create_directory(dir / "folder");
  EXPECT_FALSE(read_cached_tile(dir / "folder"));
  // A pipe would never end a read: it is not a tile.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(read_cached_tile(dir / "pipe"));
  testing::write_file(dir / "real", "\xFF\xD8");
  // The link points at a valid tile, so the refusal comes from its being a link and not from its
  // contents.
  fs::create_symlink(dir / "real", dir / "link");
  EXPECT_FALSE(read_cached_tile(dir / "link"));
  EXPECT_EQ(read_cached_tile(dir / "real"), "\xFF\xD8");
}

TEST(TileCache, AWriterKilledMidWriteNeverLeavesAPartTile) {
  // A child rewrites one 4 MiB tile over and over, each time with bytes of
  // its own, and is killed at moments spread over a write; what a reader
  // then finds is absent or one whole version, never a mixture or a part.
  TempDir dir;
  const fs::path file = dir / "tiles/osm/12/2047/1363";
  constexpr size_t size = 4 * 1024 * 1024;
  // One letter repeated throughout, so bytes from two versions in one file can't go unnoticed.
  auto version = [](char v) { return std::string(size, v); };
  // The kill comes after 2 ms in round 0 and 20.7 ms in round 11. The file is kept between rounds,
  // so later ones also test replacing an existing tile.
  for (int round = 0; round < 12; ++round) {
    const pid_t pid = ::fork();
    // The child never leaves this loop, so it can't go on to run the parent's checks.
    if (pid == 0) {
      // Killed in the middle of a write: the tile on disk is what the test reads.
      for (char v = 'a';; v = v == 'z' ? 'a' : static_cast<char>(v + 1)) ignore_status(store_cached_tile(file, version(v)));
    }
    ::usleep(static_cast<useconds_t>(2000 + round * 1700));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Read only after waitpid, when the child is gone and can no longer change the file.
    auto found = read_cached_tile(file);
    if (!found) continue;
    // Must stop the test on failure: the next check uses the first byte to pick the version the
    // rest is compared with.
    ASSERT_EQ(found->size(), size) << "round " << round;
    EXPECT_EQ(*found, version((*found)[0])) << "round " << round;
  }
}

TEST(TileCache, TemporaryNamesAreThoseNoTileHas) {
  // A tile's file name is digits only, so the leading dot sets a temporary name apart.
  EXPECT_TRUE(is_temporary_tile_name(".340.Ab12Cd"));
  EXPECT_FALSE(is_temporary_tile_name("340"));
  EXPECT_FALSE(is_temporary_tile_name(""));
}

}  // namespace
}  // namespace brelmor::client::tiles
