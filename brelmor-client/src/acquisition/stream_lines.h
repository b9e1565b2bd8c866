// Reading a stream source's lines into the channel: shared by the serial and
// TCP sources, which differ only in their stream and their logs.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "brelmor/client/acquisition/line_channel.h"
#include "brelmor/client/acquisition/line_splitter.h"
#include "brelmor/core/white_space.h"

namespace brelmor::client::acquisition {

enum class StreamEnd {
  eof,           // the peer or device ended the stream
  read_failed,   // a read error or a line that is not UTF-8; see `error`
  channel_closed
};

struct StreamResult {
  StreamEnd end = StreamEnd::eof;
  boost::system::error_code error;
  bool invalid_utf8 = false;
};

// Sends each trimmed, non-empty line of the stream until it ends or fails.
template <class Stream>
boost::asio::awaitable<StreamResult> pump_stream_lines(Stream& stream, LineSender& lines) {
  namespace asio = boost::asio;
  std::array<char, kStreamReadBufferBytes> buf;
  LineSplitter splitter;
  std::string line;
  // The lines of one read go to the channel together.
  std::vector<std::string> ready;
  auto keep = [&ready](const std::string& l) {
    auto trimmed = trim_white_space(l);
    if (!trimmed.empty()) ready.emplace_back(trimmed);
  };
  for (;;) {
    boost::system::error_code ec;
    std::size_t n = co_await stream.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    bool invalid = false;
    if (n > 0) {
      splitter.feed(std::string_view(buf.data(), n));
      for (;;) {
        auto status = splitter.next(line);
        if (status == LineSplitter::Status::need_more) break;
        if (status == LineSplitter::Status::invalid_utf8) {
          invalid = true;
          break;
        }
        keep(line);
      }
    }
    if (!invalid && ec == asio::error::eof) {
      auto status = splitter.finish(line);
      if (status == LineSplitter::Status::invalid_utf8) invalid = true;
      if (status == LineSplitter::Status::line) keep(line);
    }
    // The good lines before a bad one still go, as they would one by one.
    if (!ready.empty() && !co_await lines.send_many(ready)) co_return StreamResult{StreamEnd::channel_closed, {}, false};
    if (invalid) co_return StreamResult{StreamEnd::read_failed, {}, true};
    if (ec == asio::error::eof) co_return StreamResult{StreamEnd::eof, {}, false};
    if (ec) co_return StreamResult{StreamEnd::read_failed, ec, false};
  }
}

}  // namespace brelmor::client::acquisition
