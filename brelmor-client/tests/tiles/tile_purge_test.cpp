// The tile cache purge on real folders of sparse files.
#include "brelmor/client/tiles/tile_purge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir.h"
#include "unprivileged.h"

namespace brelmor::client::tiles {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// A sparse file of `size` bytes modified at `mtime` seconds.
void make_file(const fs::path& p, uint64_t size, std::time_t mtime) {
  // Every missing folder on the way is made here, so a test can name any tile path under a tiles
  // folder that does not exist yet.
  fs::create_directories(p.parent_path());
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A failed ASSERT returns from make_file only; the calling test records the failure but runs on.
  ASSERT_GE(fd, 0) << p;
  // Growing the file this way writes no data, so sizes of gigabytes cost almost no disk where the
  // file system supports holes.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  const struct timespec t[2] = {{mtime, 0}, {mtime, 0}};
  // The times come last because creating and resizing the file set its modification time to now.
  ASSERT_EQ(::futimens(fd, t), 0);
  ::close(fd);
}

size_t count_files(const fs::path& dir) {
  size_t n = 0;
  // The iterator does not enter linked folders by default, and it throws when dir does not exist.
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) ++n;
  return n;
}

class Purge : public ::testing::Test {
 protected:
  // This only names the folder. It first exists when a test calls make_file below it, which the
  // first test relies on.
  fs::path tiles() const { return dir_ / "tiles"; }
  TempDir dir_;
};

TEST_F(Purge, NoFolderYetIsNoError) {
  auto r = purge_tile_cache(tiles(), kCacheLimitBytes, kCacheTargetBytes);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->deleted, 0u);
  // The value is nine tenths of 2,147,483,648 with the division done first: 214,748,364 * 9 =
  // 1,932,735,276.
  EXPECT_EQ(kCacheTargetBytes, 1'932'735'276u);
}

TEST_F(Purge, ExactlyTheLimitDeletesNothingAndOneByteMoreStartsAPurge) {
  // The two sizes add up to exactly the limit, so a purge must need a total strictly above it.
  make_file(tiles() / "osm/1/0/0", kCacheLimitBytes - 1'000'000'000, 100);
  make_file(tiles() / "osm/1/0/1", 1'000'000'000, 200);
  auto r = purge_tile_cache(tiles(), kCacheLimitBytes, kCacheTargetBytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->deleted, 0u);
  EXPECT_EQ(count_files(tiles()), 2u);

  // This byte makes the total 2,147,483,649. Being the newest file, it must survive the purge it
  // sets off.
  make_file(tiles() / "osm/1/1/0", 1, 300);
  r = purge_tile_cache(tiles(), kCacheLimitBytes, kCacheTargetBytes);
  ASSERT_TRUE(r);
  // The oldest (1,147,483,648 bytes) goes; 1,000,000,001 left is under the target.
  EXPECT_EQ(r->deleted, 1u);
  EXPECT_FALSE(fs::exists(tiles() / "osm/1/0/0"));
  EXPECT_TRUE(fs::exists(tiles() / "osm/1/0/1"));
  EXPECT_TRUE(fs::exists(tiles() / "osm/1/1/0"));
}

TEST_F(Purge, StopsAtTheFirstPointAtOrUnderTheTargetOldestFirst) {
  // 2,148 files of 1,000,000 bytes: 216 go, the oldest, leaving 1,932,000,000.
  for (int i = 0; i < 2148; ++i)
    make_file(tiles() / "sat" / std::to_string(i % 7) / std::to_string(i), 1'000'000, 1'000'000 + (i * 7919) % 2148);
  // The total of 2,148,000,000 is just over the limit. Deleting 215 files would leave
  // 1,933,000,000, still above the target, so the 216th has to go.
  auto r = purge_tile_cache(tiles(), kCacheLimitBytes, kCacheTargetBytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->deleted, 216u);
  for (int i = 0; i < 2148; ++i) {
    // 7919 and 2148 share no factor, so i * 7919 % 2148 takes each value from 0 to 2147 once. No
    // two files have equal times, and the 216 smallest values are exactly the oldest files.
    const bool oldest = (i * 7919) % 2148 < 216;
    EXPECT_EQ(fs::exists(tiles() / "sat" / std::to_string(i % 7) / std::to_string(i)), !oldest) << i;
  }
}

TEST_F(Purge, EqualTimesKeepTheWalksOrder) {
  std::vector<CachedTileFile> files = {{"b", {5, 0}, 1}, {"a", {5, 0}, 1}, {"c", {4, 999}, 1}, {"d", {5, 0}, 1},
                                       {"e", {4, 1000}, 1}};
  // c and e differ only in the second part of their time, 999 against 1000, so that part must
  // count. b, a and d tie and keep their input order, not the order of their names.
  sort_files_by_mtime(files);
  std::string order;
  for (auto& f : files) order += f.path;
  EXPECT_EQ(order, "cebad");
}

TEST_F(Purge, LinksAreNeitherCountedFollowedNorDeleted) {
  TempDir outside;
  // At twice the limit, this file would start a purge if either link below were followed.
  make_file(outside / "huge", kCacheLimitBytes * 2, 1);
  make_file(tiles() / "osm/2/0/0", 10, 1);
  fs::create_symlink(outside / "huge", tiles() / "osm/2/0/1");
  fs::create_directory_symlink(outside.path(), tiles() / "dark");
  auto r = purge_tile_cache(tiles(), kCacheLimitBytes, kCacheTargetBytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->deleted, 0u);
  EXPECT_TRUE(fs::exists(outside / "huge"));
  EXPECT_TRUE(fs::is_symlink(tiles() / "osm/2/0/1"));

  auto scan = scan_tile_files(tiles(), std::time(nullptr));
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->files.size(), 1u);
  EXPECT_EQ(scan->files[0].size, 10u);
}

TEST_F(Purge, AnUnreadableFolderIsSkippedAndTheRestPurged) {
  make_file(tiles() / "osm/3/0/0", kCacheLimitBytes, 100);  // the oldest, readable
  make_file(tiles() / "osm/3/0/1", 1000, 300);
  make_file(tiles() / "sat/3/0/0", 1000, 50);  // older, but out of reach
  // Mode 0 stops an unprivileged process from listing the folder. It is put back before the
  // checks, which have to look below it.
  ASSERT_EQ(::chmod((tiles() / "sat/3").c_str(), 0), 0);
  const int code = testing::run_unprivileged([&] {
    auto r = purge_tile_cache(tiles(), kCacheLimitBytes, kCacheTargetBytes);
    // 100 cannot be confused with a real result: it would mean ten deletions, and there are three
    // files.
    if (!r) return 100;
    return static_cast<int>(r->deleted * 10 + r->unreadable_folders);
  });
  ::chmod((tiles() / "sat/3").c_str(), 0755);
  EXPECT_EQ(code, 11);  // one deleted, one folder skipped
  EXPECT_FALSE(fs::exists(tiles() / "osm/3/0/0"));
  EXPECT_TRUE(fs::exists(tiles() / "osm/3/0/1"));
  EXPECT_TRUE(fs::exists(tiles() / "sat/3/0/0"));
}

TEST_F(Purge, AnUnreadableTilesFolderIsTheError) {
  // The cache is over its limit, so a purge would be due. The call must still report an error and
  // not an empty success.
  make_file(tiles() / "osm/0/0/0", kCacheLimitBytes + 1, 1);
  ASSERT_EQ(::chmod(tiles().c_str(), 0), 0);
  const int code = testing::run_unprivileged([&] {
    auto r = purge_tile_cache(tiles(), kCacheLimitBytes, kCacheTargetBytes);
    return r ? 0 : 1;
  });
  ::chmod(tiles().c_str(), 0755);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(fs::exists(tiles() / "osm/0/0/0"));
}

TEST_F(Purge, AFileThatCannotBeDeletedStaysCountedAndTheNextOneGoes) {
  make_file(tiles() / "osm/4/0/0", 1'000'000'000, 100);  // oldest, in a locked folder
  make_file(tiles() / "osm/4/1/0", 1'000'000'000, 200);
  make_file(tiles() / "osm/4/2/0", 1'000'000'000, 300);
  // Deleting a file needs write permission on its folder. With 0555 the file can still be found
  // and counted but not removed.
  ASSERT_EQ(::chmod((tiles() / "osm/4/0").c_str(), 0555), 0);
  const int code = testing::run_unprivileged([&] {
    auto r = purge_tile_cache(tiles(), kCacheLimitBytes, kCacheTargetBytes);
    return r ? static_cast<int>(r->deleted) : 100;
  });
  ::chmod((tiles() / "osm/4/0").c_str(), 0755);
  // 3e9 - 1e9 (the second) = 2e9 > target, so the third goes too.
  EXPECT_EQ(code, 2);
  EXPECT_TRUE(fs::exists(tiles() / "osm/4/0/0"));
  EXPECT_FALSE(fs::exists(tiles() / "osm/4/1/0"));
  EXPECT_FALSE(fs::exists(tiles() / "osm/4/2/0"));
}

TEST_F(Purge, TemporaryFilesGoOnlyOnceOlderThanAnHour) {
  const std::time_t now = std::time(nullptr);
  // All three files total 30 bytes, so the size limit plays no part. This one is 3,606 seconds
  // old, just past the hour, while the ordinary tile of two hours must stay.
  make_file(tiles() / "osm/5/0/.0.old123", 10, now - 3601 - 5);
  make_file(tiles() / "osm/5/0/.1.new456", 10, now - 60);
  make_file(tiles() / "osm/5/0/0", 10, now - 7200);
  auto r = purge_tile_cache(tiles(), kCacheLimitBytes, kCacheTargetBytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->deleted, 1u);
  EXPECT_FALSE(fs::exists(tiles() / "osm/5/0/.0.old123"));
  EXPECT_TRUE(fs::exists(tiles() / "osm/5/0/.1.new456"));
  EXPECT_TRUE(fs::exists(tiles() / "osm/5/0/0"));
}

TEST_F(Purge, ATreeOf110000FilesIsPurgedInOnePass) {
  // 110,000 sparse files of 20,000 bytes (2.2e9): down to the target the
  // oldest 13,364 go.
  constexpr int n = 110'000;
  for (int x = 0; x < n / 1000; ++x) {
    const fs::path folder = tiles() / "osm/17" / std::to_string(x);
    fs::create_directories(folder);
    // x stays below 1000, so every time is distinct and y decides first. The oldest files are
    // therefore spread over all 110 folders: y from 0 to 120 everywhere, then y = 121 in folders 0
    // to 53.
    for (int y = 0; y < 1000; ++y) make_file(folder / std::to_string(y), 20'000, 1'000'000 + y * 1000 + x);
  }
  auto r = purge_tile_cache(tiles(), kCacheLimitBytes, kCacheTargetBytes);
  ASSERT_TRUE(r);
  const uint64_t over = uint64_t{n} * 20'000 - kCacheTargetBytes;
  // Adding 19,999 rounds the division up: 267,264,724 bytes over the target is 13,363.2 files, so
  // 13,364 go.
  EXPECT_EQ(r->deleted, (over + 19'999) / 20'000);
  EXPECT_EQ(count_files(tiles()), n - r->deleted);
  // The newest survive, the oldest are gone.
  EXPECT_FALSE(fs::exists(tiles() / "osm/17/0/0"));
  EXPECT_TRUE(fs::exists(tiles() / "osm/17/109/999"));
}

}  // namespace
}  // namespace brelmor::client::tiles
