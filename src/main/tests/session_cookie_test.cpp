#include "session_cookie.h"

#include <gtest/gtest.h>

namespace brelmor::shell {
namespace {

TEST(SessionCookie, IsHostOnlyHttpOnlyStrictAndForThisRunOnly) {
  std::string token(64, 'f');
  SessionCookie c = make_session_cookie("127.0.0.1", token);
  ASSERT_TRUE(c);
  EXPECT_STREQ(soup_cookie_get_name(c.get()), "brelmor_session");
  EXPECT_EQ(soup_cookie_get_value(c.get()), token);
  EXPECT_STREQ(soup_cookie_get_domain(c.get()), "127.0.0.1");
  EXPECT_STREQ(soup_cookie_get_path(c.get()), "/");
  EXPECT_TRUE(soup_cookie_get_http_only(c.get()));
  EXPECT_FALSE(soup_cookie_get_secure(c.get()));
  EXPECT_EQ(soup_cookie_get_same_site_policy(c.get()), SOUP_SAME_SITE_POLICY_STRICT);
  // An expiry, so that the web view's cookie file keeps it for the run.
  EXPECT_NE(soup_cookie_get_expires(c.get()), nullptr);

  // Sent to every path of the local server's host, and to no other host.
  struct Case {
    const char* host;
    bool sent;
  };
  const Case hosts[] = {
      {"127.0.0.1", true}, {"127.0.0.2", false}, {"localhost", false}, {"x.127.0.0.1", false},
  };
  for (const auto& k : hosts) EXPECT_EQ(static_cast<bool>(soup_cookie_domain_matches(c.get(), k.host)), k.sent) << k.host;
  for (const char* u : {"http://127.0.0.1:45873/", "http://127.0.0.1:45873/api/tracks"}) {
    GUri* uri = g_uri_parse(u, G_URI_FLAGS_NONE, nullptr);
    ASSERT_NE(uri, nullptr) << u;
    EXPECT_TRUE(soup_cookie_applies_to_uri(c.get(), uri)) << u;
    g_uri_unref(uri);
  }
}

}  // namespace
}  // namespace brelmor::shell
