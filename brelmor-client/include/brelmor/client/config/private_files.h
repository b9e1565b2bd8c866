// Private files: the folder, settings and store of the client hold the
// operator's settings and data, so folders made here are 0700 and files
// 0600 from their first byte. A settings file is replaced atomically: a
// reader or a crash sees the old content or the new one, never a mix.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "brelmor/client/error.h"
#include "brelmor/core/result.h"

namespace brelmor::client::config {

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

}  // namespace brelmor::client::config
