#include "brelmor/client/acquisition/line_splitter.h"

#include <cstdint>

#include "brelmor/client/http/path.h"

namespace brelmor::client::acquisition {

void LineSplitter::feed(std::string_view bytes) {
  // Drop what was already handed out before the buffer grows.
  if (pos_ > 0 && (pos_ == buf_.size() || pos_ >= stream_read_buffer_bytes)) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  buf_.append(bytes);
}

LineSplitter::Status LineSplitter::take(std::string_view raw, std::string& out) {
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  if (!http::is_valid_utf8(raw)) return Status::invalid_utf8;
  out.assign(raw);
  return Status::line;
}

LineSplitter::Status LineSplitter::next(std::string& out) {
  for (;;) {
    std::string_view rest(buf_.data() + pos_, buf_.size() - pos_);
    std::size_t nl = rest.find('\n', scanned_);
    if (nl == std::string_view::npos) {
      scanned_ = rest.size();
      if (rest.size() > max_stream_line_bytes) {
        // Too long: forget it and skip up to its line feed.
        skipping_ = true;
        pos_ = buf_.size();
        scanned_ = 0;
      }
      return Status::need_more;
    }
    pos_ += nl + 1;
    scanned_ = 0;
    if (skipping_ || nl > max_stream_line_bytes) {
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
  if (!http::is_valid_utf8(rest)) return Status::invalid_utf8;
  out.assign(rest);
  return Status::line;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t len = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out.append(replacement);
      ++i;
      continue;
    }
    // Accept continuation bytes one by one; the first that fails ends a
    // maximal invalid subpart, which becomes one replacement character.
    std::size_t j = 1;
    for (; j < len && i + j < n; ++j) {
      auto b = static_cast<uint8_t>(s[i + j]);
      uint8_t l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
      if (b < l || b > h) break;
    }
    if (j == len) {
      out.append(s.substr(i, len));
    } else {
      out.append(replacement);
    }
    i += j;
  }
  return out;
}

}  // namespace brelmor::client::acquisition
