// The cookie that carries the local session secret to the local server.
//
// Host-only for the server's host, path "/", sent only to same-site requests
// (SameSite=Strict), hidden from the page's scripts (HttpOnly), and kept for
// this run only (no expiry). The shell puts it into the web view's cookie
// store before the first page load, so the page itself needs no change.
#pragma once

#include <libsoup/soup.h>

#include <memory>
#include <string>

namespace brelmor::shell {

struct SoupCookieFree {
  void operator()(SoupCookie* c) const { soup_cookie_free(c); }
};
using SessionCookie = std::unique_ptr<SoupCookie, SoupCookieFree>;

SessionCookie make_session_cookie(const std::string& host, const std::string& token);

}  // namespace brelmor::shell
