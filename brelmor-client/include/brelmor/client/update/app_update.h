// The update check: the program's own version against the version the COP
// server announced on the link, and the opening of the server's download
// page in the desktop's browser through `xdg-open`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/http/message.h"
#include "brelmor/core/result.h"

namespace brelmor::client::update {

inline constexpr std::string_view kCurrentVersion = "1.7.2";

// The parts of a version text: blanks trimmed, every leading lower-case "v"
// dropped, then parts split at "." (empty ones kept), each an optional "+"
// and digits fitting 64 bits. nullopt when any part does not read.
std::optional<std::vector<uint64_t>> parse_version(std::string_view text);

// True when `current` is older than `latest`; false when `latest` is absent
// or either does not parse. A longer list with the same beginning is newer.
bool is_outdated(std::string_view current, const std::optional<std::string>& latest);

// `server_url` without its trailing slashes, followed by "/telecharger".
std::string download_url(std::string_view server_url);

// GET /api/app-update: 200 {"current","latest","outdated","download_url"}.
http::Response app_update_info(const http::Request& req, AppState& state);

// POST /api/app-update/open: 400 when the address is not http(s), 204 once
// `xdg-open` has started with it, 500 (and a warn line) when it could not be.
boost::asio::awaitable<http::Response> open_download_page(http::Request req, AppState state);

// Starts `program` (found through PATH) with the one argument, without a
// shell, and gives its process id; the caller does not wait. The child's end
// is watched on `executor`, which reaps it, so that no finished child
// lingers and no thread waits for it. The error is the system's text.
Expected<pid_t, std::string> spawn_detached(const boost::asio::any_io_executor& executor, const char* program,
                                            const std::string& argument);

}  // namespace brelmor::client::update
