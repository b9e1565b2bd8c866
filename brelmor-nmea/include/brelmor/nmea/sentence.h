// The NMEA 0183 sentence frame: "$" or "!", comma-separated fields, "*" and a
// checksum in hexadecimal. Pure functions of their text: no state, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brelmor::nmea {

// Lines longer than this (before trimming) are refused by the sentence
// readers: real sentences are at most 82 bytes, and a bound keeps a hostile
// source from making us scan or hold megabytes per line.
inline constexpr std::size_t kMaxLineBytes = 1024;

// Removes Unicode white space (UTF-8 encoded) from both ends.
std::string_view trim_white_space(std::string_view text);

// Exclusive-or of the bytes of the body: leading "$" then leading "!" are
// skipped, and the body stops at the first "*". An empty body gives 0.
uint8_t nmea_checksum(std::string_view text);

// True when the trimmed line holds exactly one "*" followed by a checksum
// (optional "+", hex digits in either case, at most 255) equal to the one
// computed over the text before the "*".
bool nmea_checksum_ok(std::string_view line);

// Cuts a body at every ","; empty fields are kept, nothing is trimmed.
std::vector<std::string_view> split_fields(std::string_view body);

// Builds a complete sentence: start "!" when the text starts with "!", else
// "$"; the body is the text without its leading "$", leading "!" and
// trailing "*" characters; then "*" and the checksum as two upper-case hex
// digits.
std::string wrap_sentence(std::string_view text);

// Splits `body` into at most `max` fields stored in `out`, without
// allocating; returns the total number of fields of the body (which may
// exceed `max`: only the first `max` are stored).
std::size_t split_fields_into(std::string_view body, std::string_view* out, std::size_t max);

// The body of a trimmed line: without its leading `start` characters, up to
// the first "*".
std::string_view sentence_body(std::string_view line, char start);

}  // namespace brelmor::nmea
