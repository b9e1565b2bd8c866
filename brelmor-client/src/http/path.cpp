/*
 * Matches request paths against route patterns made of literals, named captures and a final
 * remainder capture, and converts text to and from percent encoding. Patterns are parsed once into
 * segments, with malformed ones throwing, and are then matched segment by segment. Captured text
 * is returned undecoded, so an encoded slash does not act as a separator.
 */
#include "brelmor/client/http/path.h"

#include <stdexcept>

#include "brelmor/core/hex_digit.h"

namespace brelmor::client::http {
namespace {

std::vector<std::string_view> split_segments(std::string_view path) {
  // "/" gives one empty segment; "/a/" gives "a" and an empty one.
  std::vector<std::string_view> out;
  // Needs a non-empty path, as substr(1) throws on an empty one; parse_pattern checks this first.
  std::string_view rest = path.substr(1);
  for (;;) {
    const auto slash = rest.find('/');
    out.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace

std::vector<PatternSegment> parse_pattern(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '/') throw std::invalid_argument("pattern must start with /");
  std::vector<PatternSegment> out;
  const auto parts = split_segments(pattern);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view p = parts[i];
    // "{id}" captures one segment and "{*file}" the rest of the path; any other segment is literal
    // text.
    if (p.size() >= 2 && p.front() == '{' && p.back() == '}') {
      std::string_view name = p.substr(1, p.size() - 2);
      if (!name.empty() && name.front() == '*') {
        // A remainder takes all that is left, so nothing may follow it, and it needs a name after
        // the star.
        if (i + 1 != parts.size() || name.size() == 1) throw std::invalid_argument("bad remainder capture");
        out.push_back({PatternSegment::Kind::rest, std::string(name.substr(1))});
      } else {
        if (name.empty()) throw std::invalid_argument("empty capture name");
        out.push_back({PatternSegment::Kind::capture, std::string(name)});
      }
    } else {
      if (p.find_first_of("{}") != std::string_view::npos) throw std::invalid_argument("brace in literal");
      out.push_back({PatternSegment::Kind::literal, std::string(p)});
    }
  }
  return out;
}

// "/tracks/{id}" matches "/tracks/42" with id "42". It rejects "/tracks/", whose capture would be
// empty, and "/tracks/42/", which has a segment too many.
std::optional<std::vector<RawCapture>> match_pattern(const std::vector<PatternSegment>& pattern,
                                                     std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::vector<RawCapture> caps;
  std::string_view rest = path.substr(1);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const PatternSegment& seg = pattern[i];
    if (seg.kind == PatternSegment::Kind::rest) {
      if (rest.empty()) return std::nullopt;
      caps.push_back({seg.text, std::string(rest)});
      return caps;
    }
    const auto slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    if (seg.kind == PatternSegment::Kind::literal) {
      if (piece != seg.text) return std::nullopt;
    } else {
      if (piece.empty()) return std::nullopt;
      caps.push_back({seg.text, std::string(piece)});
    }
    const bool last = i + 1 == pattern.size();
    // At the last segment the path must end too; a remaining slash means more path than pattern.
    if (last) return slash == std::string_view::npos ? std::optional(caps) : std::nullopt;
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash + 1);
  }
  // Reached only with an empty pattern, as the last segment returns inside the loop.
  return std::nullopt;
}

// The first differing kind decides, the lower enumerator ranking first; otherwise the longer
// pattern does. Literal texts are not compared, so patterns of the same shape rank as equal.
bool more_specific(const std::vector<PatternSegment>& a, const std::vector<PatternSegment>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].kind != b[i].kind) return static_cast<int>(a[i].kind) < static_cast<int>(b[i].kind);
  }
  return a.size() > b.size();
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or non-hex escape is copied unchanged: "%4" and "%zz" stay as they are.
    // Decoding runs once, so "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127. Byte 195 gives 12 and 3,
  // written "%C3"; a space gives "%20".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

}  // namespace brelmor::client::http
