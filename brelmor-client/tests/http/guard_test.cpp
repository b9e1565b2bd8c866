/*
 * Builds header sets by hand and checks the verdict local_only_guard gives for each, then the
 * answer guard_refusal makes of that verdict. The guard looks at Host first, then Origin, then the
 * session secret, and the first failure decides the verdict. The secret may come in a header or in
 * a cookie. The last test covers the text comparison by itself, including lengths that differ.
 */
#include "brelmor/client/http/guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brelmor::client::http {
namespace {

namespace bh = boost::beast::http;
constexpr std::string_view kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

struct Header {
  std::string name;
  std::string value;
};

// Fields are added with insert because set would replace an earlier field of the same name, and
// the cases with two Host or two Cookie headers need both kept in order.
bh::fields make(const std::vector<Header>& hs) {
  bh::fields f;
  for (const auto& h : hs) f.insert(h.name, h.value);
  return f;
}

// The right secret, added to the Host and Origin cases so that their verdict depends on those two
// headers alone. The two cases that leave it out show which refusal wins.
const Header kToken{"x-brelmor-token", std::string(kSecret)};

struct Case {
  const char* what;
  std::vector<Header> headers;
  GuardVerdict verdict;
};

TEST(LocalOnlyGuard, HostAndOriginTable) {
  using V = GuardVerdict;
  // As a Host, this gets the same verdicts as no Host at all: admitted without an Origin, refused
  // with one.
  const std::string hi = "127.0.0.1\xC3\xA9";  // a byte above 127
  const std::vector<Case> cases = {
      {"loopback with port, no origin", {{"Host", "127.0.0.1:52814"}, kToken}, V::admitted},
      {"origin repeats host", {{"Host", "127.0.0.1:52814"}, {"Origin", "http://127.0.0.1:52814"}, kToken}, V::admitted},
      {"origin names another loopback", {{"Host", "127.0.0.1:52814"}, {"Origin", "http://localhost:52814"}, kToken},
       V::origin_refused},
      {"localhost without port", {{"Host", "localhost"}, {"Origin", "http://localhost"}, kToken}, V::admitted},
      {"ipv6 with port", {{"Host", "[::1]:8080"}, kToken}, V::admitted},
      {"ipv6 without port", {{"Host", "[::1]"}, kToken}, V::admitted},
      {"ipv6 without brackets", {{"Host", "::1"}, kToken}, V::host_refused},
      {"upper case", {{"Host", "LOCALHOST"}, kToken}, V::host_refused},
      {"other loopback address", {{"Host", "127.0.0.2"}, kToken}, V::host_refused},
      {"any address", {{"Host", "0.0.0.0"}, kToken}, V::host_refused},
      {"public name", {{"Host", "example.invalid:80"}, kToken}, V::host_refused},
      {"port not digits", {{"Host", "127.0.0.1:abc"}, kToken}, V::host_refused},
      {"colon first", {{"Host", ":8080"}, kToken}, V::host_refused},
      {"empty port", {{"Host", "localhost:"}, kToken}, V::admitted},
      {"no host, no origin", {kToken}, V::admitted},
      {"no host, an origin", {{"Origin", "http://127.0.0.1:1"}, kToken}, V::origin_refused},
      {"host with high byte, no origin", {{"Host", hi}, kToken}, V::admitted},
      {"host with high byte, an origin", {{"Host", hi}, {"Origin", "http://127.0.0.1"}, kToken}, V::origin_refused},
      {"host with control byte", {{"Host", "evil\x01"}, kToken}, V::admitted},
      {"origin with high byte", {{"Host", "127.0.0.1:9"}, {"Origin", "http://127.0.0.1:9\xC3\xA9"}, kToken},
       V::admitted},
      {"origin null", {{"Host", "127.0.0.1:9"}, {"Origin", "null"}, kToken}, V::origin_refused},
      {"https origin", {{"Host", "127.0.0.1:9"}, {"Origin", "https://127.0.0.1:9"}, kToken}, V::origin_refused},
      {"origin trailing slash", {{"Host", "127.0.0.1:9"}, {"Origin", "http://127.0.0.1:9/"}, kToken},
       V::origin_refused},
      {"first host counts", {{"Host", "127.0.0.1"}, {"Host", "evil.invalid"}, kToken}, V::admitted},
      {"first host counts, bad first", {{"Host", "evil.invalid"}, {"Host", "127.0.0.1"}, kToken}, V::host_refused},
      {"bad host wins over missing secret", {{"Host", "evil.invalid"}}, V::host_refused},
      {"bad origin wins over missing secret", {{"Host", "127.0.0.1"}, {"Origin", "http://x"}}, V::origin_refused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_only_guard(make(c.headers), kSecret), c.verdict) << c.what;
  }
}

TEST(LocalOnlyGuard, SessionSecretTable) {
  using V = GuardVerdict;
  const std::string s(kSecret);
  // Same length as the secret and different only in its last character, 0 in place of f, so a
  // comparison that stopped before the end would take it for the right one.
  const std::string wrong = s.substr(0, s.size() - 1) + "0";
  // One right secret is enough, so a wrong header does not spoil a right cookie. Unlike Host,
  // where the first header counts, a second Cookie header is searched as well. The cookie's name
  // must match whole: brelmor_sessionx does not count.
  const std::vector<Case> cases = {
      {"no secret", {{"Host", "127.0.0.1:9"}}, V::session_refused},
      {"header", {{"Host", "127.0.0.1:9"}, {"X-Brelmor-Token", s}}, V::admitted},
      {"wrong header", {{"Host", "127.0.0.1:9"}, {"x-brelmor-token", wrong}}, V::session_refused},
      {"prefix of the secret", {{"Host", "127.0.0.1:9"}, {"x-brelmor-token", s.substr(0, 10)}}, V::session_refused},
      {"secret and more", {{"Host", "127.0.0.1:9"}, {"x-brelmor-token", s + "0"}}, V::session_refused},
      {"empty header", {{"Host", "127.0.0.1:9"}, {"x-brelmor-token", ""}}, V::session_refused},
      {"cookie", {{"Host", "127.0.0.1:9"}, {"Cookie", "brelmor_session=" + s}}, V::admitted},
      {"cookie among others", {{"Host", "127.0.0.1:9"}, {"Cookie", "a=1; brelmor_session=" + s + "; b=2"}},
       V::admitted},
      {"cookie in a second header", {{"Host", "127.0.0.1:9"}, {"Cookie", "a=1"}, {"Cookie", "brelmor_session=" + s}},
       V::admitted},
      {"wrong cookie", {{"Host", "127.0.0.1:9"}, {"Cookie", "brelmor_session=" + wrong}}, V::session_refused},
      {"secret under another cookie name", {{"Host", "127.0.0.1:9"}, {"Cookie", "brelmor_sessionx=" + s}},
       V::session_refused},
      {"wrong header, right cookie",
       {{"Host", "127.0.0.1:9"}, {"x-brelmor-token", wrong}, {"Cookie", "brelmor_session=" + s}},
       V::admitted},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_only_guard(make(c.headers), kSecret), c.verdict) << c.what;
  }
}

// The presented and expected secrets are equal here, and constant_time_equal gives true for two
// empty texts, so the refusal cannot come from that comparison alone. Both ways of presenting the
// secret are covered.
TEST(LocalOnlyGuard, EmptySecretAdmitsNobody) {
  EXPECT_EQ(local_only_guard(make({{"Host", "127.0.0.1"}, {"x-brelmor-token", ""}}), ""),
            GuardVerdict::session_refused);
  EXPECT_EQ(local_only_guard(make({{"Host", "127.0.0.1"}, {"Cookie", "brelmor_session="}}), ""),
            GuardVerdict::session_refused);
}

TEST(LocalOnlyGuard, RefusalAnswers) {
  struct Want {
    GuardVerdict v;
    std::string body;
  };
  const std::vector<Want> wants = {
      {GuardVerdict::host_refused, "Hôte non local refusé."},
      {GuardVerdict::origin_refused, "Origine étrangère refusée."},
      {GuardVerdict::session_refused, "Session locale invalide."},
  };
  for (const auto& w : wants) {
    auto r = guard_refusal(w.v);
    // Stops the test if there is no answer, since the lines below dereference it.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result(), bh::status::forbidden);
    EXPECT_EQ(r->body(), w.body);
    EXPECT_EQ((*r)[bh::field::content_type], "text/plain; charset=utf-8");
    // Content type and nothing else (the length is added when sent).
    EXPECT_EQ(std::distance(r->begin(), r->end()), 1);
  }
  // Sizes are in bytes, not characters: each accented letter takes two in UTF-8. The first body
  // has 22 characters, two of them accented, hence 24; the second has 26 with three, hence 29.
  EXPECT_EQ(guard_refusal(GuardVerdict::host_refused)->body().size(), 24u);
  EXPECT_EQ(guard_refusal(GuardVerdict::origin_refused)->body().size(), 29u);
  // An admitted request has no refusal to send, so the result is empty and callers must test it
  // before use.
  EXPECT_FALSE(guard_refusal(GuardVerdict::admitted));
}

TEST(ConstantTimeEqual, ComparesWholeTexts) {
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_TRUE(constant_time_equal("", ""));
  EXPECT_FALSE(constant_time_equal("abd", "abc"));
  EXPECT_FALSE(constant_time_equal("ab", "abc"));
  EXPECT_FALSE(constant_time_equal("abcd", "abc"));
  // The explicit length of 3 keeps the zero byte in the view. A comparison that ended at the first
  // zero byte would find these two equal.
  EXPECT_FALSE(constant_time_equal(std::string_view("ab\0", 3), "ab"));
}

}  // namespace
}  // namespace brelmor::client::http
