// ClientFixture: a real client started on a temporary folder, with its pool
// of runtime threads, and small helpers to look into its store and to build
// requests that pass its guard.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/start_client.h"
#include "sql_probe.h"
#include "temp_dir.h"

namespace brelmor::client::testing {

class ClientFixture : public ::testing::Test {
 protected:
  void TearDown() override { pool_.stop(); }

  std::filesystem::path settings_path() const { return dir_ / "brelmor-client.json"; }

  // Starts the client on the folder; warnings go to `warnings_`.
  Expected<StartedClient, Error> start() {
    StartOptions options;
    options.secrets = std::make_shared<config::SecretStore>(config::SecretStore::MemoryOnly{});
    options.warnings = &warnings_;
    return run_start_client(pool_, settings_path(),
                            {boost::asio::ip::make_address("127.0.0.1"), 0}, options);
  }

  // Writes settings without acquisition, so that the track map and the
  // sensor status hold only what a test puts there, and starts the client
  // into `client`. In offline mode the link stays disabled and leaves the
  // reconnect signal alone.
  void start_without_sources(std::optional<StartedClient>& client, bool offline_mode = false) {
    config::ClientConfig config = config::default_client_config();
    config.gps_source = "none";
    config.ais_source = "none";
    config.offline_mode = offline_mode;
    ASSERT_TRUE(config::write_client_config_file(config, settings_path()).ok());
    auto started = start();
    ASSERT_TRUE(started) << started.error().full();
    client.emplace(std::move(*started));
  }

  // Runs statements that return nothing on a connection of `pool`.
  static void exec(store::DbPool& pool, const std::string& sql) { exec_sql(pool, sql); }

  // The first column of the first row as text ("<none>" when no row).
  static std::string scalar(store::DbPool& pool, const std::string& sql) { return scalar_sql(pool, sql); }

  // A request with the loopback Host and the session header; `extra` holds
  // further header lines, each ending in CRLF.
  static std::string request(const StartedClient& c, std::string_view method, std::string_view target,
                             std::string extra = "", std::string_view body = {}) {
    std::string r = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    r += "Host: " + endpoint_text(c.address) + "\r\n";
    r += "x-brelmor-token: " + c.session_secret + "\r\n";
    r += extra;
    if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "\r\n";
    r += body;
    return r;
  }

  runtime::RuntimePool pool_{2};
  TempDir dir_;
  std::ostringstream warnings_;
};

}  // namespace brelmor::client::testing
