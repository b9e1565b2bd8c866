// The pure rules of the relay: which relayed paths are refused outright,
// which requests are writes, which writes may wait in the relay outbox, and
// which header values may be passed on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brelmor::client::relay {

// The refusal text when the path part of a relay key (up to "?") could make
// the server reach another resource than the one named: an empty segment, a
// "." or ".." segment, raw or percent-encoded in any case, or a "/" or "\"
// hidden in a segment (percent-encoded, or a raw backslash). Nothing when
// the path may be relayed.
std::optional<std::string> relay_path_refusal(std::string_view path);

// POST, PUT, DELETE and PATCH, compared exactly.
bool is_write_method(std::string_view method);

// A relay key whose writes are kept for later while the server cannot be
// reached: zones, missions (but for the preview and the briefing, which need
// the server's answer), landmarks, photos and the photos of a track. Byte
// prefix and substring tests on the key as received.
bool is_queueable_key(std::string_view key);

// A header value that may be passed on as it is: visible ASCII and TAB only.
bool is_visible_ascii(std::string_view value);

// A value that may stand in an answer's header: no control character but
// TAB, no DEL; bytes above 127 are let through.
bool is_header_value(std::string_view value);

// A method token as HTTP defines it: one or more of the token characters.
bool is_method_token(std::string_view method);

}  // namespace brelmor::client::relay
