// The COP link against the test COP server, in process: a real store in a
// fresh folder, the runtime's threads, and the sync supervisor running the
// real session until the test ends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brelmor/client/app_state.h"
#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/runtime/session.h"
#include "brelmor/client/store/local_store.h"
#include "brelmor/client/store/outbox.h"
#include "brelmor/client/sync/client_message_json.h"
#include "brelmor/client/sync/sync_session.h"
#include "brelmor/client/sync/sync_supervisor.h"
#include "brelmor/client/http/path.h"
#include "brelmor/client/sync/ws_link.h"
#include "brelmor/core/log.h"
#include "fake_cop_server.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace brelmor::client::testing {

using namespace std::chrono_literals;

// The test authority and certificates, made with openssl in `dir`.
inline void make_test_pki(const std::filesystem::path& dir) {
  const std::string script =
      (std::filesystem::path(BRELMOR_SOURCE_DIR) / "tools/fake_cop_server/make_test_pki.sh").string();
  ASSERT_EQ(std::system(("sh '" + script + "' '" + dir.string() + "'").c_str()), 0);
}

// Settings that reach `server` with its default account.
inline config::ClientConfig cop_config_for(const fake_cop::FakeCopServer& server) {
  config::ClientConfig c = config::default_client_config();
  c.client_id = "CLI-0a1b2c";
  c.callsign = "VEDETTE";
  c.server_url = server.base_url() + "/";
  c.ws_url = server.ws_url();
  auto account = fake_cop::default_account();
  c.username = account.username;
  c.password = account.password;
  return c;
}

class CopLinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    LogCapture::install();
    auto pool = store::open_local_store(dir_.path());
    ASSERT_TRUE(pool) << pool.error().full();
    pool_ = *pool;
  }

  void TearDown() override {
    stop();
    // Whatever the test did, the session token never showed in the log nor
    // in the status the page reads.
    const std::string token = fake_cop::default_account().token;
    const std::string encoded = http::percent_encode(token);
    for (const std::string& line : logged()) {
      EXPECT_EQ(line.find(token), std::string::npos) << line;
      EXPECT_EQ(line.find(encoded), std::string::npos) << line;
    }
    if (state_.sync_status) {
      EXPECT_EQ(status().last_error.value_or("").find(token), std::string::npos);
    }
    LogCapture::uninstall();
  }

  static config::ClientConfig config_for(const fake_cop::FakeCopServer& server) { return cop_config_for(server); }

  void make_state(config::ClientConfig config, model::TrackMap tracks = {}) {
    state_ = make_app_state(dir_ / "brelmor-client.json", dir_.path(), std::move(config), std::move(tracks), pool_);
  }

  // Starts the supervisor with the real session.
  // `wait` stands for the back-off timer when given.
  void start(sync::BackoffWait wait = {}) {
    AppState s = clone_app_state(state_);
    supervisor_ = runtime::spawn_session(runtime_.executor(), [s, wait]() -> boost::asio::awaitable<void> {
      sync::SyncSession session = sync::run_sync_session;
      sync::BackoffWait backoff = wait;
      co_await sync::run_sync_supervisor(s, session, backoff);
    });
  }

  void stop() {
    if (!supervisor_) return;
    supervisor_->cancel();
    runtime_.block_on(supervisor_->finished());
    supervisor_.reset();
  }

  SyncStatus status() const { return state_.sync_status->get(); }
  bool online() {
    return wait_until([&] { return status().link == LinkState::online; });
  }

  // Queues one track upsert as the local API does.
  void queue_track(const std::string& id) {
    model::Track t;
    t.id = id;
    t.track_type = model::TrackKind::manual;
    t.label = id;
    t.source_id = "CLI-0a1b2c";
    t.position.latitude = 48.3;
    t.position.longitude = -4.5;
    auto text = sync::client_message_to_json({sync::ClientMessage::TrackUpsert{t}});
    ASSERT_TRUE(text.has_value());
    ASSERT_TRUE(store::queue_op(*pool_, *text, [] {}).ok());
  }

  int64_t outbox_rows() { return *store::count_outbox(*pool_); }

  static std::vector<std::string> logged() { return LogCapture::logged(); }
  static bool logged_line_with(std::string_view text) {
    for (const auto& l : logged())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  TempDir dir_;
  std::shared_ptr<store::DbPool> pool_;
  AppState state_;
  runtime::RuntimePool runtime_{2};
  std::shared_ptr<runtime::Session> supervisor_;
};

// The types of the client frames the server received, in order.
inline std::vector<std::string> frame_types(const fake_cop::FakeCopServer& server) {
  std::vector<std::string> out;
  for (const auto& e : fake_cop::frames_in(server.log())) out.push_back(e.type);
  return out;
}

}  // namespace brelmor::client::testing
