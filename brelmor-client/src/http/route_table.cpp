/*
 * Holds one route per distinct pattern, each with its methods, and finds the one that serves a
 * request. A lookup picks the most specific matching pattern first and the method second, so a
 * less specific pattern is not tried when the method is missing. The result points into the table,
 * so adding a route may leave earlier results dangling.
 */
#include "brelmor/client/http/route_table.h"

#include <stdexcept>

#include "brelmor/core/utf8.h"

namespace brelmor::client::http {

// An empty method, which accepts any, is left out. GET followed by POST gives "GET,HEAD,POST",
// since lookup serves HEAD through GET.
std::string Route::allow() const {
  std::string out;
  for (const auto& m : methods) {
    if (m.method.empty()) continue;
    if (!out.empty()) out += ',';
    out += m.method;
    if (m.method == "GET") out += ",HEAD";
  }
  return out;
}

void RouteTable::add(std::string_view pattern, MethodRoute method, std::size_t body_limit) {
  for (auto& r : routes_) {
    if (r.pattern != pattern) continue;
    for (const auto& m : r.methods) {
      // An empty method would overlap every other, so it must be alone on its pattern.
      if (m.method == method.method || m.method.empty() || method.method.empty()) {
        throw std::logic_error("route registered twice: " + std::string(pattern));
      }
    }
    r.methods.push_back(std::move(method));
    return;
  }
  Route r;
  r.pattern = std::string(pattern);
  r.segments = parse_pattern(pattern);
  r.methods.push_back(std::move(method));
  r.body_limit = body_limit;
  routes_.push_back(std::move(r));
}

Lookup RouteTable::lookup(std::string_view method, std::string_view path) const {
  Lookup out;
  const Route* best = nullptr;
  std::vector<RawCapture> best_caps;
  for (const auto& r : routes_) {
    auto caps = match_pattern(r.segments, path);
    if (!caps) continue;
    if (best == nullptr || more_specific(r.segments, best->segments)) {
      best = &r;
      best_caps = std::move(*caps);
    }
  }
  if (best == nullptr) return out;
  out.route = best;

  const std::string_view wanted = method == "HEAD" ? std::string_view("GET") : method;
  for (const auto& m : best->methods) {
    if (m.method.empty() || m.method == wanted) {
      out.method = &m;
      break;
    }
  }
  if (out.method == nullptr) {
    // The route stays set, so the caller can still list its methods.
    out.kind = Lookup::Kind::method_not_allowed;
    return out;
  }

  for (auto& c : best_caps) {
    // Checked after decoding, because escapes can spell bad bytes: "%FF" is plain ASCII until
    // decoded.
    std::string value = percent_decode(c.raw);
    if (!is_valid_utf8(value)) {
      out.kind = Lookup::Kind::bad_capture;
      out.bad_capture = c.name;
      return out;
    }
    out.params.push_back({std::move(c.name), std::move(value), std::move(c.raw)});
  }
  out.kind = Lookup::Kind::found;
  return out;
}

}  // namespace brelmor::client::http
