/*
 * Builds the HTTP/1.1 responses the handlers return, and joins bodies kept as separate shared
 * texts into one string when a plain response is needed.
 */
#include "brelmor/client/http/message.h"

#include "brelmor/core/json/writer.h"

namespace brelmor::client::http {

// Returns the first match, or null; the pointer refers into this request's params.
const std::string* Request::param(std::string_view name) const {
  for (const auto& p : params) {
    if (p.name == name) return &p.value;
  }
  return nullptr;
}

Response empty_response(beast_http::status status) {
  Response r{status, 11};
  return r;
}

Response text_response(beast_http::status status, std::string text) {
  Response r{status, 11};
  r.set(beast_http::field::content_type, kTextPlain);
  r.body() = std::move(text);
  return r;
}

Response json_response(beast_http::status status, std::string json) {
  Response r{status, 11};
  r.set(beast_http::field::content_type, kJson);
  r.body() = std::move(json);
  return r;
}

// The writer escapes the message, so quotes in it cannot break the JSON.
Response json_error(beast_http::status status, std::string_view message) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("error");
  w.string(message);
  w.end_object();
  return json_response(status, std::move(out));
}

std::size_t JoinedTexts::size() const {
  std::size_t n = before.size() + after.size();
  for (const auto& item : items) n += item->size();
  // Separators stand only between items. Without the test, an empty list would make the unsigned
  // size() - 1 wrap. Items of 3 and 4 bytes in "[", "," and "]" give 2 + 7 + 1 = 10.
  if (items.size() > 1) n += between.size() * (items.size() - 1);
  return n;
}

std::string JoinedTexts::joined() const {
  std::string out;
  out.reserve(size());
  out += before;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += between;
    out += *items[i];
  }
  out += after;
  return out;
}

Response joined_response(const JoinedResponse& res) {
  // Copies the status and header fields; only the body changes form.
  Response r{res.base()};
  r.body() = res.body().joined();
  return r;
}

Response static_response(const StaticBody& file) {
  Response r{beast_http::status::ok, 11};
  r.set(beast_http::field::content_type, file.content_type);
  r.body().assign(file.bytes.data(), file.bytes.size());
  return r;
}

}  // namespace brelmor::client::http
