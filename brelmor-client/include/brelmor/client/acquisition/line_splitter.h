// Cutting a byte stream into lines, as the stream sources (serial, TCP,
// replay) read them: a line ends at a line feed, one carriage return before
// it is removed, and bytes left at the end of the stream form a last line.
// A line whose bytes are not valid UTF-8 is reported as such, so that the
// source can fail its read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brelmor::client::acquisition {

// Bytes pulled from the stream at a time.
inline constexpr std::size_t kStreamReadBufferBytes = 8192;

// Longest line kept. Real sentences are at most 82 bytes and the decoders
// refuse anything over 1,024; a source that never sends a line feed must not
// make us hold its whole stream. The bytes of a longer line are skipped up
// to its line feed, and the line is lost.
inline constexpr std::size_t kMaxStreamLineBytes = 64 * 1024;

class LineSplitter {
 public:
  enum class Status { line, need_more, invalid_utf8 };

  // Appends bytes read from the stream.
  void feed(std::string_view bytes);

  // The next complete line, if the bytes fed so far hold one. On `line`,
  // `out` holds the line without its line end.
  Status next(std::string& out);

  // At the end of the stream: the bytes after the last line feed, if any,
  // as a last line.
  Status finish(std::string& out);

 private:
  Status take(std::string_view raw, std::string& out);

  std::string buf_;
  std::size_t pos_ = 0;      // start of the unread bytes in buf_
  std::size_t scanned_ = 0;  // bytes from pos_ known to hold no line feed
  bool skipping_ = false;    // inside a line that was too long
};

// Calls `f(line)` for each line of a datagram: cut at every line feed with
// one carriage return before it removed, the part after the last line feed
// being a line too, each line trimmed of white space, empty ones skipped.
template <class F>
void for_each_datagram_line(std::string_view text, F&& f);

}  // namespace brelmor::client::acquisition

#include "brelmor/core/white_space.h"

template <class F>
void brelmor::client::acquisition::for_each_datagram_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = brelmor::trim_white_space(line);
    if (!line.empty()) {
      if (!f(line)) return;
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}
