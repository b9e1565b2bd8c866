/*
 * Builds an error answer whose JSON body holds the message under "error", written through the JSON
 * writer rather than pasted in.
 */
#include "brelmor/client/account/json_error.h"

#include "brelmor/core/json/writer.h"

namespace brelmor::client {

JsonErrorAnswer json_error(unsigned status, std::string_view message) {
  JsonErrorAnswer answer{status, "application/json", {}};
  json::Writer w(answer.body);
  w.begin_object();
  w.key("error");
  w.string(message);
  w.end_object();
  return answer;
}

}  // namespace brelmor::client
