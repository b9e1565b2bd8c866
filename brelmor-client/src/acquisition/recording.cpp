#include "brelmor/client/acquisition/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace brelmor::client::acquisition {

RecordingFile& RecordingFile::operator=(RecordingFile&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

void RecordingFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status RecordingFile::write(std::string_view bytes) {
  if (fd_ < 0) return Error("fichier d'enregistrement fermé");
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(std::strerror(errno));
    }
    if (n == 0) return Error("aucun octet écrit");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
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
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The mode asked for may be narrowed by the umask, never widened; set
      // it exactly so the file is private whatever the umask.
      ::fchmod(fd, 0600);
      return RecordingFile(fd, candidate);
    }
    if (errno != EEXIST || n > 1000) return Unexpected{Error(std::strerror(errno))};
    candidate = path.parent_path() / (path.stem().string() + "-" + std::to_string(n) + path.extension().string());
  }
}

}  // namespace brelmor::client::acquisition
