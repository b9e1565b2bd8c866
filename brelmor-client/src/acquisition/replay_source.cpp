#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "brelmor/client/acquisition/line_processor.h"
#include "brelmor/client/acquisition/line_splitter.h"
#include "brelmor/client/acquisition/sources.h"
#include "brelmor/client/files/unique_fd.h"
#include "brelmor/core/log.h"
#include "brelmor/core/white_space.h"

namespace brelmor::client::acquisition {

namespace asio = boost::asio;

namespace {

// Reads the next line of the file into `line`; false at the end of the
// file, on a read error or on a line that is not UTF-8.
bool next_file_line(int fd, LineSplitter& splitter, bool& at_end, std::string& line) {
  char buf[kStreamReadBufferBytes];
  for (;;) {
    auto status = at_end ? splitter.finish(line) : splitter.next(line);
    if (status == LineSplitter::Status::line) return true;
    if (status == LineSplitter::Status::invalid_utf8 || at_end) return false;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      at_end = true;
      continue;
    }
    splitter.feed(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

}  // namespace

// A recorded file is local and read a few kilobytes at a time between waits
// of 200 ms: plain reads are quick enough not to hold a runtime thread.
asio::awaitable<void> replay_nmea_file(std::string path, LineSender lines) {
  files::UniqueFd fd(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    std::string why = path.empty() ? std::strerror(ENOENT) : std::strerror(errno);
    log::warn(kAcquisitionTarget, "Rejeu NMEA impossible (" + path + ") : " + why);
    co_return;
  }
  log::info(kAcquisitionTarget, "Rejeu NMEA : " + path);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  LineSplitter splitter;
  bool at_end = false;
  std::string line;
  while (next_file_line(fd.get(), splitter, at_end, line)) {
    if (trim_white_space(line).empty()) continue;
    if (!co_await lines.send(line)) co_return;
    timer.expires_after(std::chrono::milliseconds(200));
    co_await timer.async_wait(asio::use_awaitable);
  }
  log::info(kAcquisitionTarget, "Rejeu NMEA terminé : " + path);
}

}  // namespace brelmor::client::acquisition
