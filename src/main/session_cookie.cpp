#include "session_cookie.h"

#include "setup_hook.h"

namespace brelmor::shell {

SessionCookie make_session_cookie(const std::string& host, const std::string& token) {
  // The cookie carries an expiry so that the web view can keep it in its
  // cookie file for the run (a restarted network process reads it back
  // from there); the secret is drawn anew at every start and the file is
  // removed at the end, so the expiry never outlives the run in use.
  SoupCookie* cookie =
      soup_cookie_new(kSessionCookieName, token.c_str(), host.c_str(), "/", SOUP_COOKIE_MAX_AGE_ONE_YEAR);
  soup_cookie_set_http_only(cookie, TRUE);
  soup_cookie_set_secure(cookie, FALSE);
  soup_cookie_set_same_site_policy(cookie, SOUP_SAME_SITE_POLICY_STRICT);
  return SessionCookie(cookie);
}

}  // namespace brelmor::shell
