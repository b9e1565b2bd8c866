#include "brelmor/client/http/rejections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brelmor::client::http {
namespace {

using beast_http::status;

TEST(Rejections, FixedTexts) {
  struct Case {
    Response r;
    status s;
    std::string body;
  };
  const std::vector<Case> cases = {
      {json_content_type_rejection(), status::unsupported_media_type,
       "Expected request with `Content-Type: application/json`"},
      {json_syntax_rejection("EOF at line 1 column 1"), status::bad_request,
       "Failed to parse the request body as JSON: EOF at line 1 column 1"},
      {json_data_rejection("missing field `id`"), status::unprocessable_entity,
       "Failed to deserialize the JSON body into the target type: missing field `id`"},
      {body_too_large(), status::payload_too_large, "Failed to buffer the request body: length limit exceeded"},
      {body_unreadable("end of stream"), status::bad_request, "Failed to buffer the request body: end of stream"},
      {invalid_utf8_in_path("id"), status::bad_request, "Invalid URL: Invalid UTF-8 in `id`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.r.result(), c.s) << c.body;
    EXPECT_EQ(c.r.body(), c.body);
    EXPECT_EQ(c.r[beast_http::field::content_type], "text/plain; charset=utf-8");
  }
  const auto nf = not_found();
  EXPECT_EQ(nf.result(), status::not_found);
  EXPECT_TRUE(nf.body().empty());
  EXPECT_EQ(nf.count(beast_http::field::content_type), 0u);
  const auto na = method_not_allowed("POST");
  EXPECT_EQ(na[beast_http::field::allow], "POST");
  EXPECT_EQ(na.count(beast_http::field::content_type), 0u);
}

TEST(Rejections, JsonContentTypes) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON", true},
      {"application/geo+json", true},
      {"application/vnd.api+json;x=1", true},
      {"text/plain", false},
      {"application/jsonx", false},
      {"application/+json", false},
      {"text/json", false},
      {"application/", false},
      {"", false},
      {"json", false},
  };
  for (const auto& [ct, ok] : cases) EXPECT_EQ(is_json_content_type(ct), ok) << ct;
}

}  // namespace
}  // namespace brelmor::client::http
