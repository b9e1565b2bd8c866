// A settings save that moves a real client from one test COP server to
// another, posted as the page's forms post it (`ws_url` as they read it):
// the link comes up on the new server, and the former one never sees the
// new server's token.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brelmor/client/http/path.h"
#include "fake_cop_server.h"
#include "handlers/api_fixture.h"
#include "wait_until.h"

namespace brelmor::client::handlers {
namespace {

namespace fake = brelmor::fake_cop;
using testing::Reply;
using testing::wait_until;

class ServerMove : public testing::ApiFixture {
 protected:
  // Off line until the test's first save names a server: the link never
  // looks for the default one.
  void SetUp() override { start_without_sources(client_, true); }

  // Whether anything the server logged (a target, a header, a body or a
  // frame) holds the token, raw or as an address writes it.
  static bool seen_by(const fake::FakeCopServer& server, const std::string& token) {
    const std::string encoded = http::percent_encode(token);
    auto holds = [&](const std::string& text) {
      return text.find(token) != std::string::npos || text.find(encoded) != std::string::npos;
    };
    for (const fake::LogEntry& e : server.log()) {
      if (holds(e.target) || holds(e.body)) return true;
      for (const auto& [name, value] : e.headers)
        if (holds(value)) return true;
    }
    return false;
  }

  static bool link_opened(const fake::FakeCopServer& server) {
    for (const fake::LogEntry& e : server.log())
      if (e.kind == "ws_open") return true;
    return false;
  }

  bool online() { return state().sync_status->get().link == LinkState::online; }

  config::ClientConfig read_settings() {
    const Reply r = call("GET", "/api/config");
    std::vector<json::PathStep> path;
    auto read = config::deserialize_client_config_body(r.body, path);
    EXPECT_TRUE(read) << r.body;
    return read ? *read : config::ClientConfig{};
  }

  fake::FakeCopServer a_;
  fake::FakeCopServer b_;
};

TEST_F(ServerMove, TheLinkFollowsTheServerAndTheFormerNeverSeesTheNewToken) {
  // The same operator on both servers, each with a token of its own.
  fake::Account on_b = fake::default_account();
  on_b.token = "jeton-B/+&= du second";
  b_.add_account(on_b);

  config::ClientConfig on_a = read_settings();
  on_a.server_url = a_.base_url();
  on_a.ws_url = a_.ws_url();
  on_a.username = on_b.username;
  on_a.password = on_b.password;
  on_a.offline_mode = false;
  ASSERT_EQ(call("POST", "/api/config", config::serialize_client_config(on_a)).status, 200u);
  ASSERT_TRUE(wait_until([&] { return online() && link_opened(a_); }));

  // The settings as the page read them, only the server changed.
  config::ClientConfig moved = read_settings();
  ASSERT_EQ(moved.ws_url, a_.ws_url());
  moved.server_url = b_.base_url();
  const Reply saved = call("POST", "/api/config", config::serialize_client_config(moved));
  ASSERT_EQ(saved.status, 200u) << saved.body;

  // Whichever comes first: the link on B, or B's token at A.
  ASSERT_TRUE(wait_until([&] { return (online() && link_opened(b_)) || seen_by(a_, on_b.token); }));
  EXPECT_FALSE(seen_by(a_, on_b.token));
  EXPECT_TRUE(link_opened(b_));
  EXPECT_TRUE(seen_by(b_, on_b.token));
  EXPECT_EQ(read_settings().ws_url, b_.ws_url());
}

}  // namespace
}  // namespace brelmor::client::handlers
