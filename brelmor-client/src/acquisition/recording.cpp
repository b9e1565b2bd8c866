/*
 * Creates NMEA recording files named after the UTC time and writes bytes to them through a
 * descriptor they own. A new recording does not replace an existing file, and a failed creation or
 * write comes back as an error value.
 */
#include "brelmor/client/acquisition/recording.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "brelmor/client/files/own_files.h"

namespace brelmor::client::acquisition {

void RecordingFile::close() { fd_.reset(); }

Status RecordingFile::write(std::string_view bytes) {
  if (!is_open()) return Error("fichier d'enregistrement fermé");
  return files::write_all(fd_.get(), bytes);
}

std::filesystem::path recording_path(const std::filesystem::path& data_dir, DateTime now) {
  return data_dir / "recordings" / (format_utc(now, "%Y%m%d-%H%M%S") + ".nmea");
}

Expected<RecordingFile, Error> create_recording(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Unexpected{Error(ec.message())};
  std::filesystem::path candidate = path;
  for (int n = 1;; ++n) {
    // O_EXCL makes a name already taken fail with EEXIST instead of opening that file.
    files::UniqueFd fd = files::open_no_follow(candidate, O_WRONLY | O_CREAT | O_EXCL);
    if (fd.get() >= 0) {
      // Private whatever the umask.
      ignore_status(files::make_private(fd.get()));
      return RecordingFile(std::move(fd), candidate);
    }
    if (errno != EEXIST || n > 1000) return Unexpected{Error(std::strerror(errno))};
    // Built from path and not from the last candidate, so suffixes do not pile up: a.nmea,
    // a-1.nmea, a-2.nmea, up to a-1000.nmea.
    candidate = path.parent_path() / (path.stem().string() + "-" + std::to_string(n) + path.extension().string());
  }
}

}  // namespace brelmor::client::acquisition
