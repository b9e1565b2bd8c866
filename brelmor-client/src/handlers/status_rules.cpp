/*
 * Holds the plain rules behind the status routes: link names, elapsed seconds, freshness and the
 * health text.
 */
#include "brelmor/client/handlers/status_rules.h"

namespace brelmor::client::handlers {

std::string_view link_text(std::int64_t code) {
  switch (code) {
    case 1:
      return "connecting";
    case 2:
      return "online";
    case 3:
      return "offline";
    default:
      return "disabled";
  }
}

// Rounds towards zero. From 10.9 s to 12.1 s the parts are 2 s and -0.8 s, which become 1 s and
// 0.2 s, so the result is 1; the other way round gives -1.
std::int64_t whole_seconds_between(std::int64_t then_seconds, std::uint32_t then_nanos, std::int64_t now_seconds,
                                   std::uint32_t now_nanos) {
  std::int64_t secs = now_seconds - then_seconds;
  std::int64_t nanos = static_cast<std::int64_t>(now_nanos) - static_cast<std::int64_t>(then_nanos);
  // Bring both parts to the same sign, then drop the fraction.
  if (secs > 0 && nanos < 0) {
    --secs;
    nanos += 1'000'000'000;
  } else if (secs < 0 && nanos > 0) {
    ++secs;
    nanos -= 1'000'000'000;
  }
  return secs;
}

// The limit itself is no longer recent, while a negative age, from a date ahead of now, is.
bool is_recent(std::optional<std::int64_t> elapsed_seconds, std::int64_t fresh) {
  return elapsed_seconds.has_value() && *elapsed_seconds < fresh;
}

std::string health_body(std::string_view timestamp) {
  std::string out = R"({"service":")";
  out += kServiceName;
  out += R"(","status":"ok","timestamp":")";
  out += timestamp;  // digits, letters and signs only: nothing to escape
  out += R"(","version":")";
  out += kClientVersion;
  out += R"("})";
  return out;
}

}  // namespace brelmor::client::handlers
