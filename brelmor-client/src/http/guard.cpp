/*
 * Decides whether a request to the local server is admitted, from its Host, Origin and session
 * token. The checks run in that order and the first failure gives the verdict, which a second
 * function turns into a 403 response, or into nothing when the request is admitted. The token may
 * come in a dedicated header or in a cookie, and both are compared with the session secret without
 * stopping at the first wrong byte.
 */
#include "brelmor/client/http/guard.h"

#include <array>

#include <boost/beast/core/string.hpp>

namespace brelmor::client::http {
namespace {

using boost::beast::http::fields;

// Accepts tab and the printable ASCII range 32 to 126. Reading bytes as unsigned keeps those above
// 127 from turning negative.
bool visible(std::string_view v) {
  for (const unsigned char c : v) {
    if (!(c == 9 || (c >= 32 && c <= 126))) return false;
  }
  return true;
}

bool named(const fields::value_type& f, std::string_view name) {
  const auto n = f.name_string();
  return boost::beast::iequals(std::string_view{n.data(), n.size()}, name);
}

// A view into the header field, valid only as long as the headers are.
std::string_view value_of(const fields::value_type& f) { return {f.value().data(), f.value().size()}; }

// The first occurrence in the order received, whatever the field index does.
const fields::value_type* first_field(const fields& headers, std::string_view name) {
  for (const auto& f : headers) {
    if (named(f, name)) return &f;
  }
  return nullptr;
}

std::optional<std::string_view> first_visible(const fields& headers, std::string_view name) {
  const auto* f = first_field(headers, name);
  if (f == nullptr || !visible(value_of(*f))) return std::nullopt;
  return value_of(*f);
}

// Drops a port only if what follows the last colon is all digits: "localhost:8080" gives
// "localhost". In "[::1]" the last colon is followed by "1]", so the whole name is kept.
std::string_view host_name(std::string_view host) {
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return host;
  for (const char c : host.substr(colon + 1)) {
    if (c < '0' || c > '9') return host;
  }
  return host.substr(0, colon);
}

// An exact comparison, brackets included, which is why host_name leaves them in place.
bool local_name(std::string_view name) {
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool carries_secret(const fields& headers, std::string_view secret) {
  // An empty secret would make an empty token pass: never admit on it.
  if (secret.empty()) return false;
  bool ok = false;
  // The |= operator evaluates the comparison even when ok is already true, so a match does not cut
  // the remaining ones short.
  if (const auto* token = first_field(headers, kSessionHeader)) ok |= constant_time_equal(value_of(*token), secret);
  // Walks all Cookie fields, as there may be several, and each pair within them.
  for (const auto& f : headers) {
    if (!named(f, "cookie")) continue;
    std::string_view rest = value_of(f);
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      const std::string_view pair = trim(rest.substr(0, semi));
      // Advances before the tests below, so that continue moves on to the next pair. For "a=1;
      // b=2" the first pass takes "a=1" and leaves " b=2", which trim then cleans.
      rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
      const auto eq = pair.find('=');
      if (eq == std::string_view::npos || trim(pair.substr(0, eq)) != kSessionCookie) continue;
      // Only the first equals sign separates name from value, so a value may itself contain more
      // of them.
      ok |= constant_time_equal(trim(pair.substr(eq + 1)), secret);
    }
  }
  return ok;
}

}  // namespace

bool constant_time_equal(std::string_view a, std::string_view b) {
  // A length difference must count by itself: with b "abc" and a "abcd", the loop compares three
  // equal bytes and would find nothing wrong.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  // Walk the expected length every time so the time says nothing about where
  // a guess went wrong.
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Past the end of a, zero stands in, so a shorter input is not read out of bounds.
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ static_cast<unsigned char>(b[i]));
  }
  return diff == 0;
}

GuardVerdict local_only_guard(const fields& headers, std::string_view session_secret) {
  const auto host = first_visible(headers, "host");
  if (host && !local_name(host_name(*host))) return GuardVerdict::host_refused;
  const auto origin = first_visible(headers, "origin");
  if (origin) {
    // An Origin can only be judged against the Host, so one without the other is refused.
    if (!host) return GuardVerdict::origin_refused;
    const std::string expected = "http://" + std::string(*host);
    if (*origin != expected) return GuardVerdict::origin_refused;
  }
  if (!carries_secret(headers, session_secret)) return GuardVerdict::session_refused;
  return GuardVerdict::admitted;
}

std::optional<Response> guard_refusal(GuardVerdict verdict) {
  using boost::beast::http::status;
  switch (verdict) {
    case GuardVerdict::admitted:
      return std::nullopt;
    case GuardVerdict::host_refused:
      return text_response(status::forbidden, "Hôte non local refusé.");
    case GuardVerdict::origin_refused:
      return text_response(status::forbidden, "Origine étrangère refusée.");
    case GuardVerdict::session_refused:
      return text_response(status::forbidden, "Session locale invalide.");
  }
  return std::nullopt;
}

}  // namespace brelmor::client::http
