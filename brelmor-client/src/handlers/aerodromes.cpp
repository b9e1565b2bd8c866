/*
 * Answers with the aerodrome document as JSON, copied into the response body.
 */
#include "brelmor/client/handlers/aerodromes.h"

namespace brelmor::client::handlers {

http::Response aerodromes_handler() {
  return http::json_response(http::beast_http::status::ok, std::string(aerodrome_document()));
}

}  // namespace brelmor::client::handlers
