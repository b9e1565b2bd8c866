#include "brelmor/client/config/ws_url_after_save.h"

#include <boost/beast/core/string.hpp>

#include "brelmor/client/http/address.h"

namespace brelmor::client::config {

namespace {

using boost::beast::iequals;

// The WebSocket scheme that goes with a server's, "" for one the program
// does not speak.
std::string_view ws_scheme_for(std::string_view server_scheme) {
  if (iequals(server_scheme, "https")) return "wss";
  if (iequals(server_scheme, "http")) return "ws";
  return {};
}

bool is_ws_scheme(std::string_view scheme) { return iequals(scheme, "ws") || iequals(scheme, "wss"); }

}  // namespace

std::string ws_url_after_save(const ClientConfig& held, const ClientConfig& posted) {
  if (posted.ws_url != held.ws_url || posted.server_url == held.server_url) return posted.ws_url;
  auto former = http::split_address(held.server_url);
  auto next = http::split_address(posted.server_url);
  auto ws = http::split_address(held.ws_url);
  if (!former || !next || !ws) return posted.ws_url;
  const std::string_view scheme = ws_scheme_for(next->scheme);
  if (scheme.empty() || ws_scheme_for(former->scheme).empty() || !is_ws_scheme(ws->scheme)) return posted.ws_url;
  if (!http::same_host_and_port(*ws, *former)) return posted.ws_url;
  // A new address that reaches the same place (a slash added, a path
  // changed) leaves the link where it is.
  if (http::same_host_and_port(*next, *former) && scheme == ws_scheme_for(former->scheme)) return posted.ws_url;
  return std::string(scheme) + "://" + next->authority + ws->rest;
}

}  // namespace brelmor::client::config
