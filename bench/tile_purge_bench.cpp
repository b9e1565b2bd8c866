// One purge of a tile cache of 110,000 sparse files whose lengths total
// 2.2e9 bytes (over the limit): the walk, the sort and the deletions down to
// the target, timed once on a fresh tree (a second purge would find it
// already under the limit).
//   BENCH tile_purge_s <seconds> s
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "brelmor/client/tiles/tile_purge.h"

namespace fs = std::filesystem;
using namespace brelmor::client::tiles;

int main() {
  std::string pattern = (fs::temp_directory_path() / "brelmor-purge-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  const fs::path tiles = dir / "tiles";
  constexpr int folders = 110, per_folder = 1000;
  for (int x = 0; x < folders; ++x) {
    const fs::path folder = tiles / "osm" / "17" / std::to_string(x);
    fs::create_directories(folder);
    for (int y = 0; y < per_folder; ++y) {
      const std::string p = (folder / std::to_string(y)).string();
      const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::ftruncate(fd, 20'000) != 0) {
        std::perror(p.c_str());
        return 1;
      }
      const struct timespec t[2] = {{1'000'000 + y * 1000 + x, 0}, {1'000'000 + y * 1000 + x, 0}};
      ::futimens(fd, t);
      ::close(fd);
    }
  }
  const auto start = std::chrono::steady_clock::now();
  auto result = purge_tile_cache(tiles, kCacheLimitBytes, kCacheTargetBytes);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!result) {
    std::fprintf(stderr, "tile_purge: %s\n", result.error().full().c_str());
    return 1;
  }
  std::printf("tile purge: %llu files deleted of %d\n", static_cast<unsigned long long>(result->deleted),
              folders * per_folder);
  std::printf("BENCH tile_purge_s %.3f s\n", seconds);
  return 0;
}
