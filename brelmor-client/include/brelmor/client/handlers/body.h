// Reading a JSON request body into a record, and the answer the caller gets
// when it does not read: 400 for text that is not JSON, 422 for JSON of the
// wrong shape, with the path of the failing member.
#pragma once

#include <string_view>
#include <vector>

#include "brelmor/client/http/message.h"
#include "brelmor/core/json/error.h"
#include "brelmor/core/json/text_reader.h"
#include "brelmor/core/model/request_body.h"

namespace brelmor::client::handlers {

http::Response body_rejection(const model::BodyError& e);
http::Response body_rejection(const json::JsonReadError& e, const std::vector<json::PathStep>& path);

}  // namespace brelmor::client::handlers
