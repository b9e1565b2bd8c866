// Request and Response of the local HTTP server, and the few answer builders
// that handlers share.
//
// A Request carries the parsed header, the path split from its query, the
// path captures of the matched route (percent-decoded, with their raw text
// kept beside) and, only for handlers that read one, the body.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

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

inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";
inline constexpr std::string_view kJson = "application/json";

// No body and no content type.
Response empty_response(beast_http::status status);
// A short text with "text/plain; charset=utf-8".
Response text_response(beast_http::status status, std::string text);
// A compact JSON text with "application/json".
Response json_response(beast_http::status status, std::string json);

}  // namespace brelmor::client::http
