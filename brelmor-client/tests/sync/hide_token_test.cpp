#include "brelmor/client/sync/hide_token.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brelmor::client::sync {
namespace {

TEST(HideToken, EveryRawAndAddressFormGoes) {
  const std::string token = "jt+&=% 1/x?y";  // as an address writes it: jt%2B%26%3D%25%201%2Fx%3Fy
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases{
      {"rien à cacher", "rien à cacher"},
      {"jeton jt+&=% 1/x?y refusé", "jeton *** refusé"},
      {"/ws?token=jt%2B%26%3D%25%201%2Fx%3Fy&v=2", "/ws?token=***&v=2"},
      {"jt+&=% 1/x?yjt%2B%26%3D%25%201%2Fx%3Fy", "******"},
      {"a jt+&=% 1/x?y b jt+&=% 1/x?y", "a *** b ***"},
      // A part of the token is not the token.
      {"jt+&=% 1/x?", "jt+&=% 1/x?"},
      {"jt%2B%26", "jt%2B%26"},
      {"", ""},
      // The hexadecimal digits in any case.
      {"/ws?token=jt%2b%26%3d%25%201%2fx%3fy", "/ws?token=***"},
      {"jt%2b%26%3D%25%201%2Fx%3fy.", "***."},
      // Only the digits: the rest of the form stays as it is.
      {"JT%2B%26%3D%25%201%2Fx%3Fy", "JT%2B%26%3D%25%201%2Fx%3Fy"},
  };
  for (const Case& c : cases) EXPECT_EQ(hide_token(c.text, token), c.shown) << c.text;
  // A token a JSON string escapes, as a reader's error quotes it.
  const std::string quoting = "a\\b\"c";  // a\b"c
  const std::vector<Case> quoted{
      {R"(chaîne "a\\b\"c" inattendue)", R"(chaîne "***" inattendue)"},
      {"a\\b\"c et a\\\\b\\\"c", "*** et ***"},
  };
  for (const Case& c : quoted) EXPECT_EQ(hide_token(c.text, quoting), c.shown) << c.text;
  // Without a session there is no token to hide.
  EXPECT_EQ(hide_token("jt+&=% 1/x?y", ""), "jt+&=% 1/x?y");
  // A token of unreserved characters only is its own address form.
  EXPECT_EQ(hide_token("abc-123 et abc-123", "abc-123"), "*** et ***");
}

TEST(HideToken, EveryTextOfAnErrorChain) {
  const Error e = Error("cause jeton-1").context("milieu").context("jeton-1 dehors");
  const Error hidden = hide_token(e, "jeton-1");
  EXPECT_EQ(hidden.chain(), (std::vector<std::string>{"*** dehors", "milieu", "cause ***"}));
}

}  // namespace
}  // namespace brelmor::client::sync
