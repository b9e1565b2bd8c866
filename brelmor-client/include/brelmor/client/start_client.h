// start_client: turns a settings path and a listen address into a running
// client.
//
// In this order: the settings (loaded, or the defaults saved; an unreadable
// file is moved aside with a warning on the warnings stream), the data folder
// beside the settings, the local store with its tables, the stored tracks
// (rows that do not read are skipped and logged), the own ship at its start
// position (in memory only), the shared state, the background tasks, the
// listener (address reuse, backlog 128), the router, and the server task.
// It also draws the local session secret and writes "brelmor-session.json"
// (mode 0600) beside the settings file for local tools. Everything started
// lives on the given executor until the process ends.
//
// Errors (outermost message first): the system's error when the data folder
// cannot be made or the listener cannot be bound; "Base locale inaccessible :
// {database path}" when the store does not open or its tables cannot be made;
// the database's error when the stored tracks cannot be read.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/config/secret_store.h"
#include "brelmor/client/error.h"
#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/core/model/track.h"
#include "brelmor/core/result.h"

namespace brelmor::client {

inline constexpr std::string_view kSessionFileName = "brelmor-session.json";
inline constexpr double kOwnShipStartLatitude = 48.35;
inline constexpr double kOwnShipStartLongitude = -4.55;

struct StartOptions {
  // Where the credentials of the settings live; a new desktop store when null.
  std::shared_ptr<config::SecretStore> secrets;
  // Where the unreadable-settings warning goes; standard error when null.
  std::ostream* warnings = nullptr;
};

struct StartedClient {
  boost::asio::ip::tcp::endpoint address;  // the listener's own address, real port included
  std::string session_secret;              // 64 lower-case hexadecimal digits; never logged
  std::filesystem::path session_file;      // "brelmor-session.json" beside the settings
  AppState state;                          // a copy of the running client's state
};

boost::asio::awaitable<Expected<StartedClient, Error>> start_client(std::filesystem::path config_path,
                                                                     boost::asio::ip::tcp::endpoint listen_address,
                                                                     StartOptions options = {});

// Runs start_client on `pool` and waits for its end; for a thread that is
// not one of the pool's (the main thread of the program or of a tool).
Expected<StartedClient, Error> run_start_client(runtime::RuntimePool& pool, std::filesystem::path config_path,
                                                boost::asio::ip::tcp::endpoint listen_address,
                                                StartOptions options = {});

// The own-ship track of a start: "OWN-{client_id}", friendly, labelled with
// the callsign, at 48.35 / -4.55 timed now, "Patrol / Unit", "TU", "FRA".
model::Track own_ship_track(const config::ClientConfig& config);

// 32 random bytes from the system, as 64 lower-case hexadecimal digits.
std::string new_session_secret();

// {"url":"http://{address}/","token":"{secret}"}
std::string session_file_text(const boost::asio::ip::tcp::endpoint& address, std::string_view secret);

// "127.0.0.1:8080" or "[::1]:8080".
std::string endpoint_text(const boost::asio::ip::tcp::endpoint& address);

// The reverse: an IPv4 or bracketed IPv6 address, ":" and a port from 0 to
// 65535. Error "adresse d'écoute invalide : {text}" otherwise.
Expected<boost::asio::ip::tcp::endpoint, Error> parse_listen_address(std::string_view text);

}  // namespace brelmor::client
