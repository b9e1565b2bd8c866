// The NMEA recording of one acquisition run: a private file (mode 0600)
// under "recordings" in the data directory, named after the UTC time of the
// run, into which the line processor writes every line it receives.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "brelmor/client/error.h"
#include "brelmor/client/files/unique_fd.h"
#include "brelmor/core/datetime.h"
#include "brelmor/core/result.h"

namespace brelmor::client::acquisition {

class RecordingFile {
 public:
  RecordingFile() = default;
  RecordingFile(files::UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  bool is_open() const { return fd_.get() >= 0; }
  const std::filesystem::path& path() const { return path_; }

  // Writes all of `bytes`; on failure gives the system's error text. A write
  // that writes nothing counts as a failure.
  Status write(std::string_view bytes);
  void close();

 private:
  files::UniqueFd fd_;
  std::filesystem::path path_;
};

// "<data_dir>/recordings/%Y%m%d-%H%M%S.nmea" for the time `now`.
std::filesystem::path recording_path(const std::filesystem::path& data_dir, DateTime now);

// Creates the folder (and its parents) and the file, mode 0600, never
// opening a file that exists: when the name is taken (two runs in the same
// second), "-1", "-2"... is added before the extension, so an earlier
// recording keeps its content. The error carries the system's text.
Expected<RecordingFile, Error> create_recording(const std::filesystem::path& path);

}  // namespace brelmor::client::acquisition
