/*
 * Checks and decodes the JSON bodies of track and chat requests, and gives each failure an HTTP
 * status and text. A request passes the content type check, then the size limit, then the JSON
 * read; the first failure ends it. Read failures travel as a BodyError and become an HTTP answer
 * only in the last step, so the body readers can also be used without the HTTP part.
 */
#include "brelmor/core/model/request_body.h"

#include <vector>

#include "brelmor/core/json/read.h"
#include "brelmor/core/model/chat_json.h"
#include "brelmor/core/model/track_json.h"
#include "brelmor/core/white_space.h"

namespace brelmor::model {
namespace {

std::string_view trim_http_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Accepts a non-empty run of visible ASCII without separators, as HTTP defines a token.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as control characters;
    // the cast puts them above 0x7F, so the upper test catches them.
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
    if (std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool ends_with_ignore_ascii_case(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && equals_ignore_ascii_case(s.substr(s.size() - suffix.size()), suffix);
}

template <class T>
Expected<T, BodyError> read_body(std::string_view body) {
  std::vector<json::PathStep> path;
  json::ReadResult<T> r = json::read_json_with_path<T>(body, path);
  if (r) return std::move(r).value();
  const json::JsonReadError& e = r.error();
  std::string message;
  // The path names the place in the document where reading failed. It is empty when the error
  // belongs to no inner member, and then the message has no prefix.
  if (!path.empty()) {
    message = json::render_path(path);
    message += ": ";
  }
  message += e.display();
  return Unexpected{BodyError{e.category, std::move(message)}};
}

// The reader is passed as a function pointer so that the checks are written once for both body
// types.
template <class T>
Expected<T, BodyRejection> read_request(std::string_view content_type, std::string_view body,
                                        Expected<T, BodyError> (*read)(std::string_view)) {
  // The type is tested before the size, so a body that is both too large and of the wrong type is
  // answered with 415, not 413. A body of exactly MAX_REQUEST_BODY bytes is accepted.
  if (!is_json_content_type(content_type)) return Unexpected{unsupported_content_type()};
  if (body.size() > MAX_REQUEST_BODY) return Unexpected{body_too_large()};
  auto r = read(body);
  if (r) return std::move(r).value();
  return Unexpected{body_error_answer(r.error())};
}

}  // namespace

bool is_json_content_type(std::string_view content_type) {
  // Drops parameters such as a charset. Without a semicolon find returns npos, and substr then
  // keeps the whole string.
  std::string_view media = content_type.substr(0, content_type.find(';'));
  media = trim_http_space(media);
  size_t slash = media.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view type = media.substr(0, slash);
  std::string_view subtype = media.substr(slash + 1);
  if (!is_token(type) || !is_token(subtype)) return false;
  if (!equals_ignore_ascii_case(type, "application")) return false;
  // "Application/JSON; charset=utf-8" and "application/problem+json" pass; "text/json" has already
  // failed on its type.
  return equals_ignore_ascii_case(subtype, "json") || ends_with_ignore_ascii_case(subtype, "+json");
}

Expected<Track, BodyError> deserialize_track_body(std::string_view body) { return read_body<Track>(body); }
Expected<ChatMessage, BodyError> deserialize_chat_body(std::string_view body) { return read_body<ChatMessage>(body); }

Expected<Track, BodyRejection> read_track_request(std::string_view content_type, std::string_view body) {
  return read_request<Track>(content_type, body, &deserialize_track_body);
}

Expected<ChatMessage, BodyRejection> read_chat_request(std::string_view content_type, std::string_view body) {
  return read_request<ChatMessage>(content_type, body, &deserialize_chat_body);
}

BodyRejection body_too_large() { return {413, "Failed to buffer the request body: length limit exceeded"}; }

BodyRejection body_not_received(std::string_view connection_error) {
  std::string text = "Failed to buffer the request body: ";
  text += connection_error;
  return {400, std::move(text)};
}

BodyRejection unsupported_content_type() { return {415, "Expected request with `Content-Type: application/json`"}; }

// A syntax error means the text is not JSON and gives 400. Any other category gives 422, for
// instance a well-formed body that lacks a required member.
BodyRejection body_error_answer(const BodyError& e) {
  if (e.category == json::ErrorCategory::syntax)
    return {400, "Failed to parse the request body as JSON: " + e.message};
  return {422, "Failed to deserialize the JSON body into the target type: " + e.message};
}

}  // namespace brelmor::model
