/*
 * Turns body decoding errors into text responses. The JSON overload puts the path before the
 * message, as "path: message", then hands over to the other, so status and wording are settled in
 * one place.
 */
#include "brelmor/client/handlers/body.h"

namespace brelmor::client::handlers {

http::Response body_rejection(const model::BodyError& e) {
  const model::BodyRejection r = model::body_error_answer(e);
  return http::text_response(static_cast<http::beast_http::status>(r.status), r.text);
}

http::Response body_rejection(const json::JsonReadError& e, const std::vector<json::PathStep>& path) {
  std::string message;
  if (!path.empty()) {
    message = json::render_path(path);
    message += ": ";
  }
  message += e.display();
  return body_rejection(model::BodyError{e.category, std::move(message)});
}

}  // namespace brelmor::client::handlers
