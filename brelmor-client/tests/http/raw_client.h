// A blocking HTTP/1.1 client on a real loopback socket, for tests that
// write requests byte for byte and read the answers exactly as sent.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <cctype>
#include <map>
#include <string>
#include <string_view>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace brelmor::client::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;
using tcp = asio::ip::tcp;

struct Reply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool keep_alive = false;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "<absent>" : it->second;
  }
};

// A blocking client on its own socket; a read gives up after a minute
// without a byte, so that a server that never answers fails the test instead
// of hanging it, while an answer that a loaded machine is slow to make
// (megabytes through the relay) still arrives.
class RawClient {
 public:
  explicit RawClient(unsigned short port) : sock_(io_) {
    sock_.connect({asio::ip::make_address("127.0.0.1"), port});
    timeval tv{60, 0};
    ::setsockopt(sock_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

  void send(std::string_view raw) { asio::write(sock_, asio::buffer(raw.data(), raw.size())); }
  // For a request the server may drop half-way: a failed write is expected.
  void send_may_fail(std::string_view raw) {
    boost::system::error_code ec;
    asio::write(sock_, asio::buffer(raw.data(), raw.size()), ec);
  }

  Reply read(bool head_request = false) {
    beast_http::response_parser<beast_http::string_body> p;
    p.body_limit(64 * 1024 * 1024);
    p.skip(head_request);
    beast_http::read(sock_, buf_, p);
    Reply r;
    const auto& m = p.get();
    r.status = m.result_int();
    for (const auto& f : m) {
      std::string name(f.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.headers[name] = std::string(f.value());
    }
    r.body = m.body();
    r.keep_alive = m.keep_alive();
    return r;
  }

  // True when some of an answer has arrived, without waiting for it.
  bool answer_arrived() { return buf_.size() > 0 || sock_.available() > 0; }

  // True when the server closed the connection (nothing more arrives).
  bool closed_by_server() {
    char c;
    boost::system::error_code ec;
    if (buf_.size() > 0) return false;
    sock_.read_some(asio::buffer(&c, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

 private:
  asio::io_context io_;
  tcp::socket sock_;
  beast::flat_buffer buf_;
};

}  // namespace brelmor::client::testing
