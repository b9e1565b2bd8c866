/*
 * Decides from text alone what the relay lets through: request paths, methods, header values and
 * the keys that may be queued. The checks keep nothing between calls and don't call on each
 * other's verdicts, so their order is up to the caller. The path check answers with a refusal
 * text, or nullopt when the path passes; the others answer yes or no. The drain tests a row's
 * method with is_method_token before sending it.
 */
#include "brelmor/client/relay/relay_rules.h"

#include <array>

#include "brelmor/client/http/path.h"

namespace brelmor::client::relay {

namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool contains_encoded_separator(std::string_view segment) {
  // Both characters after '%' must exist, so a trailing "%2" never matches. In "a%2Fb" the code
  // read at i = 1 is "2F".
  for (std::size_t i = 0; i + 2 < segment.size(); ++i) {
    if (segment[i] != '%') continue;
    std::string_view code = segment.substr(i + 1, 2);
    if (iequals_ascii(code, "2f") || iequals_ascii(code, "5c")) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> relay_path_refusal(std::string_view path) {
  static const std::string refused =
      "Chemin refusé par le relais : segment vide, « . » ou « .. », ou séparateur encodé.";
  if (path.empty() || path.front() != '/') return refused;
  std::string_view rest = path.substr(1);
  // "/a/b" yields "a" then "b"; "/" and "/a/" end on an empty segment and are refused.
  for (;;) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.empty()) return refused;
    // Tested before decoding, which would turn "%2F" into a slash inside one segment.
    if (segment.find('\\') != std::string_view::npos || contains_encoded_separator(segment)) return refused;
    // Decoded once, as the server will: "%2e", "%2E" and "." all read ".".
    const std::string decoded = http::percent_decode(segment);
    if (decoded == "." || decoded == "..") return refused;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return std::nullopt;
}

bool is_write_method(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "DELETE" || method == "PATCH";
}

bool is_queueable_key(std::string_view key) {
  // Must come first: the "/api/v1/missions" prefix below would accept both.
  if (key.starts_with("/api/v1/missions/preview") || key.starts_with("/api/v1/missions/briefing")) return false;
  if (key.starts_with("/api/v1/tracks/") && key.find("/photos") != std::string_view::npos) return true;
  static constexpr std::array<std::string_view, 4> prefixes = {"/api/v1/zones", "/api/v1/missions",
                                                               "/api/v1/landmarks", "/api/v1/photos/"};
  for (std::string_view p : prefixes)
    if (key.starts_with(p)) return true;
  return false;
}

bool is_visible_ascii(std::string_view value) {
  for (char ch : value) {
    // Where char is signed, bytes from 128 up would compare as negative.
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

// Unlike is_visible_ascii, lets bytes from 128 up through, so UTF-8 text passes. Both accept an
// empty value.
bool is_header_value(std::string_view value) {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 32 && c != '\t') || c == 127) return false;
  }
  return true;
}

bool is_method_token(std::string_view method) {
  // The loop would accept an empty method.
  if (method.empty()) return false;
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  for (char c : method) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace brelmor::client::relay
