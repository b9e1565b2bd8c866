/*
 * Keeps the tile cache on disk within a size limit, with a first pass at start and then one an
 * hour. A scan walks the folders and separates tiles from stale temporary files. The purge deletes
 * those temporaries, then, if the tiles exceed the limit, removes the least recently modified
 * until the total is down to the target. A target below the limit leaves room for new tiles before
 * the next deletions. Failures are logged and the task waits for its next turn.
 */
#include "brelmor/client/tiles/tile_purge.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <system_error>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brelmor/client/files/unique_fd.h"
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/tiles/tile_cache.h"
#include "brelmor/core/log.h"

namespace brelmor::client::tiles {

namespace {

constexpr std::string_view kLogTarget = "brelmor_client::tiles";

// Nanoseconds count only when the seconds are equal.
bool older(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Lists one folder, opened as `fd`, into `scan`; sub-folders are walked in
// turn. Returns false when the folder could not be listed.
bool walk(files::UniqueFd fd, const std::string& path, std::time_t now, TileScan& scan) {
  // Callers pass the result of their open unchecked; a failed one is reported here.
  if (fd.get() < 0) return false;
  // fdopendir takes the descriptor over only on success: on failure `fd` still owns it and closes
  // it.
  std::unique_ptr<DIR, CloseDir> owner(::fdopendir(fd.get()));
  if (!owner) return false;
  fd.release();  // closed with its DIR from now on
  DIR* dir = owner.get();
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    // Following these would walk the same folder again, or climb out of it.
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Looks at the entry itself, not at a link's target. One that vanished since it was listed is
    // skipped.
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string child = path + "/" + std::string(name);
    if (S_ISDIR(st.st_mode)) {
      // Opened relative to the parent's descriptor. O_NOFOLLOW matters even after the check above,
      // as the entry may have become a link in between.
      files::UniqueFd sub(::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // A sub-folder that fails is counted and its neighbours are still walked; only a failure of
      // the top folder fails the scan.
      if (!walk(std::move(sub), child, now, scan)) ++scan.unreadable_folders;
    } else if (S_ISREG(st.st_mode)) {
      if (is_temporary_tile_name(name)) {
        // A write in progress is left alone; one that never finished goes.
        if (now - st.st_mtim.tv_sec > kTemporaryMaxAgeSeconds) scan.stale_temporaries.push_back(std::move(child));
        // Temporaries, stale or not, stay out of `files`, so their size never weighs on the total.
        continue;
      }
      scan.files.push_back({std::move(child), st.st_mtim, static_cast<uint64_t>(st.st_size)});
    }
    // Links, pipes, sockets, devices: never counted, followed or deleted.
  }
  return true;
}

}  // namespace

// Only lists, deleting nothing. `now` is passed in, so the ages of all temporaries are measured
// from one instant.
Expected<TileScan, Error> scan_tile_files(const std::filesystem::path& tiles_dir, std::time_t now) {
  TileScan scan;
  files::UniqueFd fd(::open(tiles_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return scan;  // no tile was ever kept
    return Unexpected{Error(std::system_category().message(errno))};
  }
  if (!walk(std::move(fd), tiles_dir.string(), now, scan))
    return Unexpected{Error(std::system_category().message(errno))};
  return scan;
}

// Oldest first; files with equal times keep the order in which the scan found them.
void sort_files_by_mtime(std::vector<CachedTileFile>& files) {
  std::stable_sort(files.begin(), files.end(),
                   [](const CachedTileFile& a, const CachedTileFile& b) { return older(a.modified, b.modified); });
}

// With a limit of 100, a target of 80 and tiles of 30, 40 and 50 from oldest to newest, the total
// is 120: deleting the first leaves 90, deleting the second leaves 50, and the third stays.
Expected<PurgeResult, Error> purge_tile_cache(const std::filesystem::path& tiles_dir, uint64_t limit_bytes,
                                              uint64_t target_bytes) {
  auto scan = scan_tile_files(tiles_dir, std::time(nullptr));
  if (!scan) return Unexpected{std::move(scan.error())};
  PurgeResult result;
  result.unreadable_folders = scan->unreadable_folders;
  for (const std::string& temp : scan->stale_temporaries)
    if (::unlink(temp.c_str()) == 0) ++result.deleted;

  uint64_t total = 0;
  for (const CachedTileFile& f : scan->files) total += f.size;
  // A total equal to the limit is still allowed. Stale temporaries are already gone by now,
  // whatever the total.
  if (total <= limit_bytes) return result;
  sort_files_by_mtime(scan->files);
  for (const CachedTileFile& f : scan->files) {
    if (total <= target_bytes) break;
    // A file that cannot be deleted still counts; the next one is tried.
    if (::unlink(f.path.c_str()) == 0) {
      // Cannot go below zero: each size taken off was added to the total above.
      total -= f.size;
      ++result.deleted;
    }
  }
  return result;
}

boost::asio::awaitable<void> purge_tile_cache_task(std::filesystem::path data_dir, uint64_t limit_bytes,
                                                   uint64_t target_bytes) {
  using clock = std::chrono::steady_clock;
  constexpr auto period = std::chrono::seconds(3600);
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  const std::filesystem::path tiles_dir = data_dir / "tiles";
  // The first deadline is already due, so the first purge runs without waiting an hour.
  auto next = clock::now();
  for (;;) {
    timer.expires_at(next);
    co_await timer.async_wait(boost::asio::use_awaitable);
    // Counted from the last deadline, not from the end of the job, so the time a purge takes does
    // not shift the schedule. It also comes before the job, so each `continue` below leads to a
    // real wait.
    next += period;
    // The task is never cancelled: the job may take its arguments by reference.
    auto purge = [&] { return purge_tile_cache(tiles_dir, limit_bytes, target_bytes); };
    std::exception_ptr fault;
    std::optional<Expected<PurgeResult, Error>> outcome;
    // A job that throws must not end the task: the exception is kept, logged below, and the loop
    // goes on.
    try {
      auto done = co_await runtime::run_blocking(purge);
      outcome.emplace(std::move(done));
    } catch (const std::exception&) {
      fault = std::current_exception();
    }
    if (fault) {
      try {
        std::rethrow_exception(fault);
      } catch (const std::exception& e) {
        log::warn(kLogTarget, "Purge du cache de tuiles interrompue : " + std::string(e.what()));
      }
      continue;
    }
    if (!*outcome) {
      log::warn(kLogTarget, "Purge du cache de tuiles impossible : " + outcome->error().full());
      continue;
    }
    // Both levels are filled here: the job returned, and it returned a result, not an error.
    const PurgeResult& r = **outcome;
    if (r.unreadable_folders > 0)
      log::warn(kLogTarget,
                "Cache de tuiles : " + std::to_string(r.unreadable_folders) + " dossier(s) illisible(s) ignoré(s)");
    // Counts tiles and stale temporaries together; a pass that deleted nothing is not logged.
    if (r.deleted > 0)
      log::info(kLogTarget, "Cache de tuiles : " + std::to_string(r.deleted) + " fichiers retirés");
  }
}

}  // namespace brelmor::client::tiles
