// The tile cache purge: once right after start-up and then every hour, the
// sizes of every cached tile are added up and, when the total is over the
// limit, the least recently used tiles (oldest modification time first) are
// deleted until the total is at most the target.
//
// Only regular files count and are deleted; links, pipes and the like are
// left alone, folders stay. A folder that cannot be read is skipped (and
// counted), the rest is purged. Temporary files of the tile writer older
// than an hour are left-overs of an interrupted write: they are deleted.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/error.h"
#include "brelmor/core/result.h"

namespace brelmor::client::tiles {

inline constexpr uint64_t kCacheLimitBytes = 2'147'483'648;
inline constexpr uint64_t kCacheTargetBytes = kCacheLimitBytes / 10 * 9;  // 1,932,735,276
inline constexpr std::time_t kTemporaryMaxAgeSeconds = 3600;

struct CachedTileFile {
  std::string path;
  struct timespec modified {};  // the epoch when the system cannot give it
  uint64_t size = 0;
};

struct TileScan {
  std::vector<CachedTileFile> files;       // in the order of the walk
  std::vector<std::string> stale_temporaries;  // temporary files older than an hour
  uint64_t unreadable_folders = 0;
};

struct PurgeResult {
  uint64_t deleted = 0;  // tiles and stale temporary files
  uint64_t unreadable_folders = 0;
};

// Walks `tiles_dir` at every depth without following links. A missing
// folder is an empty one; a `tiles_dir` that exists but cannot be listed is
// the error; a sub-folder that cannot be listed is skipped and counted.
Expected<TileScan, Error> scan_tile_files(const std::filesystem::path& tiles_dir, std::time_t now);

// Oldest modification time first; equal times keep the walk's order.
void sort_files_by_mtime(std::vector<CachedTileFile>& files);

// One purge of `tiles_dir` (data_dir/tiles). Blocking.
Expected<PurgeResult, Error> purge_tile_cache(const std::filesystem::path& tiles_dir, uint64_t limit_bytes,
                                              uint64_t target_bytes);

// The background task: a purge on the blocking pool at once and then every
// 3600 s (missed periods caught up one by one), logged under
// brelmor_client::tiles. Never returns.
boost::asio::awaitable<void> purge_tile_cache_task(std::filesystem::path data_dir, uint64_t limit_bytes,
                                                   uint64_t target_bytes);

}  // namespace brelmor::client::tiles
