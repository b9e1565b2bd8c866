// Request and Response of the local HTTP server, and the few answer builders
// that handlers share.
//
// A Request carries the parsed header, the path split from its query, the
// path captures of the matched route (percent-decoded, with their raw text
// kept beside) and, only for handlers that read one, the body.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/optional.hpp>

namespace brelmor::client::http {

namespace beast_http = boost::beast::http;

struct PathParam {
  std::string name;
  std::string value;  // percent-decoded, valid UTF-8
  std::string raw;    // as it stood in the path
};

struct Request {
  beast_http::request_header<> header;
  std::string path;   // the target up to '?'
  std::string query;  // after '?', empty when none
  std::vector<PathParam> params;
  std::string body;  // empty unless the route reads the body
  // The caller's connection, for a route that gives its call up when the
  // caller leaves (cancel_on_close), else -1: a remote call made for the
  // caller looks at it just before it starts (http::LocalCaller). Valid
  // while the handler runs.
  int caller_socket = -1;

  // The decoded capture of that name, or nullptr.
  const std::string* param(std::string_view name) const;
};

using Response = beast_http::response<beast_http::string_body>;

// A file built into the program, answered as it stands: 200, its type and
// its bytes. The bytes outlive the server, so they go out without a copy.
struct StaticBody {
  std::string_view content_type;
  std::string_view bytes;
};

// The same answer as an ordinary Response (its bytes copied), for callers
// that need one.
Response static_response(const StaticBody& file);

// A body sent as the texts it is made of, never joined into one: `before`,
// the items with `between` after each but the last, then `after`. The items
// are shared with whoever made them and never change, so an answer in flight
// stays whole and consistent whatever happens to their maker meanwhile.
struct JoinedTexts {
  std::string before;
  std::string between;
  std::string after;
  std::vector<std::shared_ptr<const std::string>> items;

  std::size_t size() const;
  // The same bytes as one text.
  std::string joined() const;
};

struct JoinedTextsBody {
  using value_type = JoinedTexts;

  static std::uint64_t size(const value_type& v) { return v.size(); }

  // Gives the texts to the socket a batch at a time, as they lie.
  class writer {
   public:
    using const_buffers_type = std::vector<boost::asio::const_buffer>;

    template <bool isRequest, class Fields>
    writer(const beast_http::header<isRequest, Fields>&, const value_type& v) : v_(v) {}

    void init(boost::system::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::system::error_code& ec) {
      ec = {};
      const_buffers_type out;
      // One system call's worth: the socket takes this many pieces at once.
      constexpr std::size_t kBatch = 64;
      out.reserve(kBatch);
      auto add = [&](const std::string& s) {
        if (!s.empty()) out.emplace_back(s.data(), s.size());
      };
      const std::size_t steps = v_.items.empty() ? 2 : 2 * v_.items.size() + 1;
      while (out.size() < kBatch && step_ < steps) {
        const std::size_t k = step_++;
        if (k == 0) {
          add(v_.before);
        } else if (k == steps - 1) {
          add(v_.after);
        } else if (k % 2 == 1) {
          add(*v_.items[k / 2]);
        } else {
          add(v_.between);
        }
      }
      if (out.empty()) return boost::none;
      return std::make_pair(std::move(out), step_ < steps);
    }

   private:
    const value_type& v_;
    // 0: before; 2i+1: item i; 2i+2: the separator after item i, but the
    // last step is `after`.
    std::size_t step_ = 0;
  };
};

using JoinedResponse = beast_http::response<JoinedTextsBody>;

// The same answer with its texts joined, for callers that need a Response.
Response joined_response(const JoinedResponse& res);

inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";
inline constexpr std::string_view kJson = "application/json";

// No body and no content type.
Response empty_response(beast_http::status status);
// A short text with "text/plain; charset=utf-8".
Response text_response(beast_http::status status, std::string text);
// A compact JSON text with "application/json".
Response json_response(beast_http::status status, std::string json);
// The error answer that routes share: {"error":"<message>"} as JSON.
Response json_error(beast_http::status status, std::string_view message);

}  // namespace brelmor::client::http
