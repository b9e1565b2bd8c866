#include "session_cookie.h"

#include "setup_hook.h"

namespace brelmor::shell {

SessionCookie make_session_cookie(const std::string& host, const std::string& token) {
  // A max-age of -1 makes a session cookie: gone when the program ends.
  SoupCookie* cookie = soup_cookie_new(session_cookie_name, token.c_str(), host.c_str(), "/", -1);
  soup_cookie_set_http_only(cookie, TRUE);
  soup_cookie_set_secure(cookie, FALSE);
  soup_cookie_set_same_site_policy(cookie, SOUP_SAME_SITE_POLICY_STRICT);
  return SessionCookie(cookie);
}

}  // namespace brelmor::shell
