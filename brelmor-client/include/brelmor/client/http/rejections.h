// The answers the server itself gives before or around a handler: unknown
// path, wrong method, and the body and path extraction failures. Their texts
// are fixed (the interface and its tests compare them), in English, unlike
// the handlers' own French refusals.
#pragma once

#include <string>
#include <string_view>

#include "brelmor/client/http/message.h"

namespace brelmor::client::http {

// 404, empty.
Response not_found();
// 405, empty, with `Allow` listing the path's methods ("GET,HEAD,POST").
Response method_not_allowed(std::string allow);
// 415: the body of a JSON route was not sent as JSON.
Response json_content_type_rejection();
// 400: the body is not well-formed JSON; `description` says where and why.
Response json_syntax_rejection(std::string_view description);
// 422: well-formed JSON of the wrong shape.
Response json_data_rejection(std::string_view description);
// 413: the body is over the route's limit.
Response body_too_large();
// 400: the body could not be read to its end.
Response body_unreadable(std::string_view cause);
// 400: a path capture is not UTF-8 once percent-decoded.
Response invalid_utf8_in_path(std::string_view capture_name);

// 400: a path capture that must be an unsigned 32-bit number is not one.
Response path_number_rejection(std::string_view capture_name, std::string_view value);

// True for "application/json" and any "application/...+json", parameters
// allowed, case-insensitive.
bool is_json_content_type(std::string_view value);

}  // namespace brelmor::client::http
