/*
 * Opens, reads, creates and replaces files that stay private to their owner: new files get mode
 * 0600 and new folders 0700. A replacement is written in full to a temporary file beside the
 * target and then renamed over it, so whoever opens the path finds either the former content or
 * the new one. Failures come back as Error values, with the text taken from errno.
 */
#include "brelmor/client/files/own_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace brelmor::client::files {

namespace {

Error system_error(int err) { return Error(std::strerror(err)); }

// A signal can interrupt the flush before it is done, so EINTR means try again.
Status fsync_retry(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return system_error(errno);
  }
  return {};
}

// lstat sees the link itself, so a dangling symbolic link still counts as a taken name.
bool exists_no_follow(const std::filesystem::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

// O_NONBLOCK keeps the open of a FIFO from waiting for its other end. O_NOFOLLOW refuses a link
// only in the last part of the path. The mode matters only when the flags include O_CREAT.
UniqueFd open_no_follow(const std::filesystem::path& file, int flags) {
  return UniqueFd(::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
}

// Checks the open descriptor, not the path, so the answer holds for the very file the caller goes
// on to use.
Status require_regular_file(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return system_error(errno);
  if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error("not a regular file");
  return {};
}

Status make_private(int fd) {
  if (::fchmod(fd, 0600) != 0) return system_error(errno);
  return {};
}

Expected<UniqueFd, Error> open_own_file(const std::filesystem::path& file, int flags) {
  UniqueFd fd = open_no_follow(file, flags);
  if (fd.get() < 0) return Unexpected{system_error(errno)};
  if (auto e = require_regular_file(fd.get()); !e.ok()) return Unexpected{std::move(e).error()};
  return fd;
}

// May return one byte more than max_bytes, which is how a caller tells a file that is too long
// from one that just fits. With a limit of 10, the first read asks for 11 bytes; a result of size
// 11 means too long.
Expected<std::string, Error> read_up_to(int fd, std::size_t max_bytes) {
  std::string text;
  char chunk[16384];
  while (text.size() <= max_bytes) {
    const std::size_t left = max_bytes - text.size();
    const std::size_t room = left >= sizeof chunk ? sizeof chunk : left + 1;
    const ssize_t n = ::read(fd, chunk, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Unexpected{system_error(errno)};
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  return text;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    // Without this, a write that takes nothing would loop for ever.
    if (n == 0) return Error("aucun octet écrit");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Makes each missing level in turn. A level that exists is accepted if it is a folder or a link to
// one, and its mode is left alone.
Status create_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::filesystem::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    if (part == "/" || part.empty()) continue;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    int err = errno;
    if (err == EEXIST) {
      struct stat st;
      if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return system_error(ENOTDIR);
    }
    return system_error(err);
  }
  return {};
}

Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes, Durability durability,
                             const std::function<void()>& before_rename) {
  const bool synced = durability == Durability::synced;
  std::filesystem::path dir = file.parent_path();
  std::string temp_name(".");
  temp_name += file.filename().string();
  temp_name += ".tmp-XXXXXX";
  // The temporary file shares the target's folder because rename cannot cross file systems.
  std::string pattern = (dir.empty() ? std::filesystem::path(".") : dir) / temp_name;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp creates the file with mode 0600 and O_EXCL.
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return system_error(errno);
  std::string temp(name.data());
  auto fail = [&](Error e) -> Status {
    fd.reset();
    ::unlink(temp.c_str());
    return e;
  };
  if (auto e = make_private(fd.get()); !e.ok()) return fail(std::move(e).error());
  if (auto e = write_all(fd.get(), bytes); !e.ok()) return fail(std::move(e).error());
  if (synced) {
    if (auto e = fsync_retry(fd.get()); !e.ok()) return fail(std::move(e).error());
  }
  // On Linux the descriptor is gone even when close reports EINTR, so that case is not a failure.
  if (fd.close() != 0 && errno != EINTR) return fail(system_error(errno));
  if (before_rename) before_rename();
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail(system_error(errno));
  if (!synced) return {};
  // The rename is durable only once the folder itself is on disk.
  UniqueFd folder(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

Expected<std::filesystem::path, Error> move_aside(const std::filesystem::path& file,
                                                  std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string base = file.string() + ".invalid-" + stamp;
  std::filesystem::path target = base;
  // If "x.invalid-STAMP" is taken, tries "x.invalid-STAMP.1", then ".2", so an earlier copy is not
  // overwritten.
  for (int i = 1; exists_no_follow(target); ++i) target = base + "." + std::to_string(i);
  if (::rename(file.c_str(), target.c_str()) != 0) return Unexpected{system_error(errno)};
  // The copy may hold the operator's settings: private like the rest. A
  // symbolic link moved aside is left as it is (its target is not ours).
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) ::chmod(target.c_str(), 0600);
  return target;
}

}  // namespace brelmor::client::files
