// Path patterns and their matching.
//
// A pattern is "/" followed by segments separated by "/": literal text,
// "{name}" (exactly one non-empty segment) or, last, "{*name}" (the whole
// non-empty remainder, slashes included). Matching works on the raw path,
// exactly and case-sensitively; captures are percent-decoded only after a
// match, so "a%2Fb" is one segment that decodes to "a/b".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelmor::client::http {

struct PatternSegment {
  enum class Kind { literal, capture, rest };
  Kind kind;
  std::string text;  // the literal, or the capture's name
};

// Throws std::invalid_argument on a malformed pattern (a program error).
std::vector<PatternSegment> parse_pattern(std::string_view pattern);

struct RawCapture {
  std::string name;
  std::string raw;
};

// The raw captures when `path` matches, else nullopt.
std::optional<std::vector<RawCapture>> match_pattern(const std::vector<PatternSegment>& pattern,
                                                     std::string_view path);

// Orders two patterns that match the same path: at the first place where they
// differ, a literal beats a capture and a capture beats a remainder. True when
// `a` should be chosen over `b`.
bool more_specific(const std::vector<PatternSegment>& a, const std::vector<PatternSegment>& b);

// Decodes every "%XY" with two hex digits; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX (upper-case hexadecimal).
std::string percent_encode(std::string_view text);

}  // namespace brelmor::client::http
