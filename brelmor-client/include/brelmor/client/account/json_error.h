// json_error: the error answer of the account routes, a status and the body
// {"error":"<message>"} with the content type "application/json".
#pragma once

#include <string>
#include <string_view>

namespace brelmor::client {

struct JsonErrorAnswer {
  unsigned status;
  std::string content_type;
  std::string body;
};

JsonErrorAnswer json_error(unsigned status, std::string_view message);

}  // namespace brelmor::client
