#include "brelmor/client/http/message.h"

#include <gtest/gtest.h>

namespace brelmor::client::http {
namespace {

TEST(JsonError, StatusJsonTypeAndOneMemberBody) {
  Response a = json_error(beast_http::status::forbidden, "Seule la photo du compte connecté est modifiable.");
  EXPECT_EQ(a.result(), beast_http::status::forbidden);
  EXPECT_EQ(a[beast_http::field::content_type], "application/json");
  EXPECT_EQ(a.body(), R"({"error":"Seule la photo du compte connecté est modifiable."})");
  EXPECT_EQ(json_error(beast_http::status::bad_gateway, "a\nb\"c").body(), R"({"error":"a\nb\"c"})");
}

}  // namespace
}  // namespace brelmor::client::http
