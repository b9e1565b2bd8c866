#include "brelmor/client/sync/hide_token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "brelmor/client/http/path.h"
#include "brelmor/core/json/error.h"
#include "brelmor/core/json/writer.h"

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
  // With a control character as well, the JSON writer and the JSON reader's
  // error texts quote it differently: the reader escapes only '"' and '\'.
  const std::string controlled = "a\\b\"c\x01" "d";  // a\b"c, U+0001, d
  const std::string reader_error = json::invalid_type(json::found::string(controlled), "u64").display();
  const std::vector<Case> reader{
      {reader_error, R"(invalid type: string "***", expected u64)"},
      {"a\\\\b\\\"c\x01" "d", "***"},      // as the reader quotes it
      {"a\\\\b\\\"c\\u0001d", "***"},     // as the writer escapes it
      {"a\\b\"c\x01" "d", "***"},            // raw
      {"a\\\\b\\\"c\x01", "a\\\\b\\\"c\x01"},  // a part of it
  };
  for (const Case& c : reader) EXPECT_EQ(hide_token(c.text, controlled), c.shown) << c.text;
  // A base64 token, as a JSON writer that escapes "/" writes it: in a
  // refused body, and beside the form with "/" left as it is.
  const std::string slashed = "eyJ0/Ab+c/=";
  const std::vector<Case> slashes{
      {R"({"error":"jeton eyJ0\/Ab+c\/= inconnu"})", R"({"error":"jeton *** inconnu"})"},
      {R"(eyJ0\/Ab+c\/=eyJ0/Ab+c/=)", "******"},
      // "\/" for some of its slashes only is no form of it.
      {R"(eyJ0\/Ab+c/=)", R"(eyJ0\/Ab+c/=)"},
  };
  for (const Case& c : slashes) EXPECT_EQ(hide_token(c.text, slashed), c.shown) << c.text;
  // With a quote as well, escaped with the rest.
  EXPECT_EQ(hide_token(R"("a\"b\/c")", "a\"b/c"), R"("***")");
  // Without a session there is no token to hide.
  EXPECT_EQ(hide_token("jt+&=% 1/x?y", ""), "jt+&=% 1/x?y");
  // A token of unreserved characters only is its own address form.
  EXPECT_EQ(hide_token("abc-123 et abc-123", "abc-123"), "*** et ***");
}

TEST(HideToken, WhereOccurrencesOverlapTheWholeOfWhatTheyCoverGoes) {
  struct Case {
    std::string token, text, shown;
  };
  const std::vector<Case> cases{
      // One form with itself.
      {"abab", "ababab", "***"},
      {"aabaa", "xaabaaabaax", "x***x"},
      {"aaa", "aaaaa-aaa", "***-***"},
      // Side by side is not overlapping: each occurrence is hidden alone.
      {"ab", "abab", "******"},
      // Two forms: the raw token runs into its address form.
      {"a+a", "a+a%2Ba", "***"},
      // The address form right after a "%" of the text, its head unescaped.
      {"aB&", "%aB%26", "%***"},
      {"aB&", "%%aB%26", "%%***"},
      {"&aB", "%%26aB", "%***"},
      {"aB&", "%ab%26", "%ab%26"},
  };
  for (const Case& c : cases) EXPECT_EQ(hide_token(c.text, c.token), c.shown) << c.token << " in " << c.text;
}

TEST(HideToken, ALongTokenInALongText) {
  // A token of 2,000 characters a server chose, quotes, backslashes and
  // control characters among them, in a megabyte of text that repeats all
  // of it but its last character: every form is hidden wherever it stands,
  // the text around it kept.
  const std::string_view alphabet = "abcXYZ019-_+/=& %\"\\\x01\n";
  std::string token;
  for (uint32_t x = 7; token.size() < 2000;) {
    x = x * 1103515245u + 12345u;
    token += alphabet[(x >> 16) % alphabet.size()];
  }
  // The address form with the digits of every other escape in lower case.
  std::string percent = http::percent_encode(token);
  bool lower = false;
  for (size_t i = 0; i + 2 < percent.size(); ++i) {
    if (percent[i] != '%' || !(lower = !lower)) continue;
    for (size_t j = i + 1; j <= i + 2; ++j) percent[j] = static_cast<char>(std::tolower(percent[j]));
  }
  std::string written;
  json::Writer(written).string(token);
  const std::string forms[] = {token, percent, json::message_quoted(token), written.substr(1, written.size() - 2)};
  const std::string almost = token.substr(0, 1999) + "|";
  std::string text, shown;
  for (size_t i = 0; text.size() < 1024 * 1024; ++i) {
    text += almost;
    shown += almost;
    if (i % 50 == 0) {
      text += forms[i / 50 % 4];
      shown += "***";
    }
  }
  // Compared whole: a diff of two megabytes would be no help to a reader.
  const std::string hidden = hide_token(text, token);
  const size_t first = static_cast<size_t>(std::mismatch(hidden.begin(), hidden.end(), shown.begin(), shown.end()).first - hidden.begin());
  EXPECT_TRUE(hidden == shown) << "first difference at byte " << first << ": "
                               << hidden.substr(first >= 20 ? first - 20 : 0, 60);
}

TEST(HideToken, CutFirstWithoutAStartOfTheTokenAtTheEdge) {
  const std::string token = "jeton+1";  // as an address writes it: jeton%2B1
  struct Case {
    std::string text;
    size_t kept;
    std::string shown;
  };
  const std::vector<Case> cases{
      {"avant jeton+1 après", 100, "avant *** après"},
      {"avant jeton+1 après", 6, "avant "},
      {"avant jeton+1 après", 7, "avant ***"},
      {"avant jeton+1 après", 12, "avant ***"},
      {"avant jeton+1 après", 13, "avant ***"},
      {"avant jeton+1 après", 14, "avant *** "},
      {"avant jeton%2b1", 8, "avant ***"},
      {"jeton+1jeton+1", 7, "***"},
      {"jeton+1jeton+1", 8, "******"},
      {"avant jeton+", 12, "avant jeton+"},
      {"", 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hide_token_cut(c.text, c.kept, token), c.shown) << c.text << " " << c.kept;
  EXPECT_EQ(hide_token_cut("jeton+1 reste", 5, ""), "jeton");
}

TEST(HideToken, EveryTextOfAnErrorChain) {
  const Error e = Error("cause jeton-1").context("milieu").context("jeton-1 dehors");
  const Error hidden = hide_token(e, "jeton-1");
  EXPECT_EQ(hidden.chain(), (std::vector<std::string>{"*** dehors", "milieu", "cause ***"}));
}

}  // namespace
}  // namespace brelmor::client::sync
