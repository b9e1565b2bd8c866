// The program's own files: the settings, the store, the session file, the
// cached tiles and the recordings hold the operator's settings and data.
// Each is opened without following a symbolic link (its target is not
// ours) and without blocking on a FIFO, and must be a regular file; folders
// made here are 0700 and files 0600 from their first byte. A file that is
// replaced is replaced atomically: a reader or a crash sees the old content
// or the new one, never a mix.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "brelmor/client/error.h"
#include "brelmor/client/files/unique_fd.h"
#include "brelmor/core/result.h"

namespace brelmor::client::files {

// Opens `file` with `flags` (O_RDONLY, O_RDWR | O_CREAT, ...), adding
// O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC; a file it creates gets mode 0600
// (which the umask may narrow). Holds -1 on failure, errno set: for a
// caller that acts on the cause (a name already taken).
UniqueFd open_no_follow(const std::filesystem::path& file, int flags);

// Refuses what is not a regular file: "Is a directory" for a folder, "not a
// regular file" for anything else (a FIFO, a device, a socket).
[[nodiscard]] Status require_regular_file(int fd);

// Sets the mode to exactly 0600: a file that existed keeps its mode when
// opened, and the umask may have narrowed a new one.
[[nodiscard]] Status make_private(int fd);

// open_no_follow and require_regular_file in one. The error is the
// system's text or the refusal's.
Expected<UniqueFd, Error> open_own_file(const std::filesystem::path& file, int flags);

// Reads from `fd` to its end, but no more than `max_bytes` + 1 bytes, so a
// caller sees that a file is over its cap without reading all of it.
Expected<std::string, Error> read_up_to(int fd, std::size_t max_bytes = SIZE_MAX);

// Writes all of `bytes`; a write that writes nothing counts as a failure.
[[nodiscard]] Status write_all(int fd, std::string_view bytes);

// Creates `dir` and every missing folder above it with mode 0700; folders
// that exist are left as they are. An empty path is nothing to do.
[[nodiscard]] Status create_private_dirs(const std::filesystem::path& dir);

// Whether a replaced file must be on disk when the call returns. Settings
// must; a cached copy that a crash may lose (it is fetched again) need not
// wait for the disk.
enum class Durability { synced, unsynced };

// Writes `bytes` to a new temporary file (mode 0600, its name starting with
// a dot) in the folder of `file` and renames it over `file`; when `synced`,
// the file is flushed to disk before the rename and the folder after it.
// `before_rename`, when given, runs just before the rename (tests use it to
// stop a save half-way). On failure the temporary file is removed and
// `file` is untouched. The error is the system's.
[[nodiscard]] Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                                           Durability durability, const std::function<void()>& before_rename = {});

// Renames an unreadable settings file to "{file}.invalid-{%Y%m%d-%H%M%S}"
// (UTC time `when`), adding ".1", ".2"... when that name is taken, so that
// no earlier copy is overwritten, and makes it 0600 (a symbolic link is
// moved as a link and left as it is). Gives the new path.
Expected<std::filesystem::path, Error> move_aside(const std::filesystem::path& file,
                                                  std::chrono::system_clock::time_point when);

}  // namespace brelmor::client::files
