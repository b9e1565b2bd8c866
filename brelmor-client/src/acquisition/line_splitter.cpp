#include "brelmor/client/acquisition/line_splitter.h"

#include <cstdint>

#include "brelmor/core/utf8.h"

namespace brelmor::client::acquisition {

void LineSplitter::feed(std::string_view bytes) {
  // Drop what was already handed out before the buffer grows.
  if (pos_ > 0 && (pos_ == buf_.size() || pos_ >= kStreamReadBufferBytes)) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  buf_.append(bytes);
}

LineSplitter::Status LineSplitter::take(std::string_view raw, std::string& out) {
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  if (!is_valid_utf8(raw)) return Status::invalid_utf8;
  out.assign(raw);
  return Status::line;
}

LineSplitter::Status LineSplitter::next(std::string& out) {
  for (;;) {
    std::string_view rest(buf_.data() + pos_, buf_.size() - pos_);
    std::size_t nl = rest.find('\n', scanned_);
    if (nl == std::string_view::npos) {
      scanned_ = rest.size();
      if (rest.size() > kMaxStreamLineBytes) {
        // Too long: forget it and skip up to its line feed.
        skipping_ = true;
        pos_ = buf_.size();
        scanned_ = 0;
      }
      return Status::need_more;
    }
    pos_ += nl + 1;
    scanned_ = 0;
    if (skipping_ || nl > kMaxStreamLineBytes) {
      skipping_ = false;
      continue;
    }
    return take(rest.substr(0, nl), out);
  }
}

LineSplitter::Status LineSplitter::finish(std::string& out) {
  std::string_view rest(buf_.data() + pos_, buf_.size() - pos_);
  pos_ = buf_.size();
  scanned_ = 0;
  if (skipping_ || rest.empty()) {
    skipping_ = false;
    return Status::need_more;
  }
  // A last line has no line feed: its carriage return is not a line end.
  if (!is_valid_utf8(rest)) return Status::invalid_utf8;
  out.assign(rest);
  return Status::line;
}

}  // namespace brelmor::client::acquisition
