// The rules behind the health and sync status answers that need no shared
// state: the link state's text, the freshness of the sensors, and the health
// answer's fixed members.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brelmor::client::handlers {

// 1 "connecting", 2 "online", 3 "offline"; 0 and any other code "disabled".
std::string_view link_text(std::int64_t code);

// Whole seconds from `then` to `now`, truncated toward zero (9.9 s gives 9,
// -0.5 s gives 0); negative when `then` lies in the future.
std::int64_t whole_seconds_between(std::int64_t then_seconds, std::uint32_t then_nanos, std::int64_t now_seconds,
                                   std::uint32_t now_nanos);

inline constexpr std::int64_t kGpsFixFreshSeconds = 10;
inline constexpr std::int64_t kAisActiveFreshSeconds = 120;

// True when a time is known and fewer than `fresh` whole seconds have passed
// since it; a time in the future (the clock stepped back) counts as fresh.
bool is_recent(std::optional<std::int64_t> elapsed_seconds, std::int64_t fresh);

inline constexpr std::string_view kServiceName = "brelmor-client";
inline constexpr std::string_view kClientVersion = "1.7.2";

// The health answer, members in byte order of their names; `timestamp` is
// the current time already written in RFC 3339 with the "+00:00" offset.
std::string health_body(std::string_view timestamp);

}  // namespace brelmor::client::handlers
