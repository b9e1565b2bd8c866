// Number fields of NMEA and AIS sentences, read without any locale: the same
// text gives the same value whatever LC_NUMERIC says.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brelmor::nmea {

// A decimal number: optional sign ("+" or "-"), digits with an optional
// fraction and exponent, and nothing else. Empty, unreadable, out-of-range
// and non-finite texts ("nan", "inf", "infinity" in any case) give nullopt.
std::optional<double> parse_decimal(std::string_view text);

// An unsigned 8-bit decimal integer: optional "+", then one or more digits
// (leading zeros allowed), at most 255.
std::optional<uint8_t> parse_u8_decimal(std::string_view text);

// An unsigned 8-bit hexadecimal integer: optional "+", then one or more hex
// digits in either case (leading zeros allowed), at most 255.
std::optional<uint8_t> parse_u8_hex(std::string_view text);

}  // namespace brelmor::nmea
