/*
 * Turns each reason for refusing a request into a ready response, and decides whether a content
 * type counts as JSON. The builders keep no state: each picks a status, and those given a detail
 * put it into their text. A body that does not parse (400), one that parses but does not fit the
 * target type (422) and one not declared as JSON (415) stay distinct.
 */
#include "brelmor/client/http/rejections.h"

#include <algorithm>
#include <cctype>

namespace brelmor::client::http {

using beast_http::status;

Response not_found() { return empty_response(status::not_found); }

Response method_not_allowed(std::string allow) {
  Response r = empty_response(status::method_not_allowed);
  r.set(beast_http::field::allow, allow);
  return r;
}

Response json_content_type_rejection() {
  return text_response(status::unsupported_media_type, "Expected request with `Content-Type: application/json`");
}

Response json_syntax_rejection(std::string_view description) {
  return text_response(status::bad_request,
                       "Failed to parse the request body as JSON: " + std::string(description));
}

Response json_data_rejection(std::string_view description) {
  return text_response(status::unprocessable_entity,
                       "Failed to deserialize the JSON body into the target type: " + std::string(description));
}

Response body_too_large() {
  return text_response(status::payload_too_large, "Failed to buffer the request body: length limit exceeded");
}

Response body_unreadable(std::string_view cause) {
  return text_response(status::bad_request, "Failed to buffer the request body: " + std::string(cause));
}

Response invalid_utf8_in_path(std::string_view capture_name) {
  return text_response(status::bad_request, "Invalid URL: Invalid UTF-8 in `" + std::string(capture_name) + "`");
}

Response path_number_rejection(std::string_view capture_name, std::string_view value) {
  return text_response(status::bad_request, "Invalid URL: Cannot parse `" + std::string(capture_name) +
                                                "` with value `" + std::string(value) + "` to a `u32`");
}

// Parameters, outer blanks and case do not count: " Application/Problem+JSON ; charset=utf-8" is
// reduced to "application/problem+json", whose subtype ends in "+json", so it passes. An empty
// value fails the length test.
bool is_json_content_type(std::string_view value) {
  std::string mime(value.substr(0, value.find(';')));
  auto not_space = [](unsigned char c) { return c != ' ' && c != '\t'; };
  mime.erase(mime.begin(), std::find_if(mime.begin(), mime.end(), not_space));
  // base() points just past the last character kept. A value of blanks only is already empty here,
  // so nothing is left to erase.
  mime.erase(std::find_if(mime.rbegin(), mime.rend(), not_space).base(), mime.end());
  std::transform(mime.begin(), mime.end(), mime.begin(), [](unsigned char c) { return std::tolower(c); });
  constexpr std::string_view app = "application/";
  if (mime.size() <= app.size() || mime.compare(0, app.size(), app) != 0) return false;
  const std::string_view sub = std::string_view(mime).substr(app.size());
  if (sub.find('/') != std::string_view::npos) return false;
  // The suffix needs a name before it: "application/+json" has a subtype of exactly 5 characters
  // and fails.
  return sub == "json" || (sub.size() > 5 && sub.substr(sub.size() - 5) == "+json");
}

}  // namespace brelmor::client::http
