// A real client for the process-level benchmarks: started quietly on a
// fresh folder, with its credentials in memory only, listening on loopback.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brelmor/client/config/secret_store.h"
#include "brelmor/client/http/remote_client.h"
#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/start_client.h"
#include "brelmor/core/log.h"

// Starts a client of `config` (sources switched off) in a new folder under
// the temporary one named after `name`; nothing when it fails, said on
// stderr. Only errors are logged.
inline std::optional<brelmor::client::StartedClient> start_bench_client(brelmor::client::runtime::RuntimePool& pool,
                                                                         const std::string& name,
                                                                         brelmor::client::config::ClientConfig config,
                                                                         std::filesystem::path& dir) {
  using namespace brelmor::client;
  brelmor::log::Config quiet;
  quiet.filter = *brelmor::log::Filter::parse("error");
  brelmor::log::install(quiet);
  std::string pattern = (std::filesystem::temp_directory_path() / ("brelmor-" + name + "-XXXXXX")).string();
  dir = ::mkdtemp(pattern.data());
  config.gps_source = "none";
  config.ais_source = "none";
  StartOptions options;
  options.secrets = std::make_shared<config::SecretStore>(config::SecretStore::MemoryOnly{});
  if (!config::save_client_config(config, dir / "brelmor-client.json", *options.secrets).ok()) return std::nullopt;
  auto started =
      run_start_client(pool, dir / "brelmor-client.json", {boost::asio::ip::make_address("127.0.0.1"), 0}, options);
  if (!started) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), started.error().full().c_str());
    return std::nullopt;
  }
  return std::move(*started);
}

// The same for a client whose link is off, given a session on `server_url`
// with `token` as a login would: its calls to the server go out without a
// WebSocket or a login of their own.
inline std::optional<brelmor::client::StartedClient> start_bench_client_with_session(
    brelmor::client::runtime::RuntimePool& pool, const std::string& name, std::string server_url, std::string token,
    std::filesystem::path& dir) {
  using namespace brelmor::client;
  config::ClientConfig config = config::default_client_config();
  config.offline_mode = true;
  auto started = start_bench_client(pool, name, config, dir);
  auto remote = http::RemoteHttpClient::create({});
  if (!started || !remote) return std::nullopt;
  started->state.account_state->write(
      [&](AccountState& a) { a.session = AccountSession{std::move(server_url), std::move(token), *remote}; });
  return started;
}

// Stops the client's runtime and removes its folder.
inline void stop_bench_client(brelmor::client::runtime::RuntimePool& pool, const std::filesystem::path& dir) {
  pool.stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
