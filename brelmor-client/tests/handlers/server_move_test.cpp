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

  // Saves settings that name server A with `account`'s credentials, and
  // waits for the link on A.
  void link_to_a(const fake::Account& account) {
    config::ClientConfig on_a = read_settings();
    on_a.server_url = a_.base_url();
    on_a.ws_url = a_.ws_url();
    on_a.username = account.username;
    on_a.password = account.password;
    on_a.offline_mode = false;
    ASSERT_EQ(call("POST", "/api/config", config::serialize_client_config(on_a)).status, 200u);
    ASSERT_TRUE(wait_until([&] { return online() && link_opened(a_); }));
  }

  fake::FakeCopServer a_;
  fake::FakeCopServer b_;
};

TEST_F(ServerMove, TheLinkFollowsTheServerAndTheFormerNeverSeesTheNewToken) {
  // The same operator on both servers, each with a token of its own.
  fake::Account on_b = fake::default_account();
  on_b.token = "jeton-B/+&= du second";
  b_.add_account(on_b);

  ASSERT_NO_FATAL_FAILURE(link_to_a(on_b));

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

// Both settings fields are plain text: an operator may type a host and port
// without a scheme, or an address some other reader would take its own way.
// Such an address ends the link's attempt before anything is sent, with the
// setting and the reason shown; nothing reaches either server, so neither
// the password nor the new server's token goes anywhere.
TEST_F(ServerMove, AnAddressThatDoesNotReadSendsNothingAnywhere) {
  fake::Account on_b = fake::default_account();
  on_b.token = "jeton-B/+&= du second";
  b_.add_account(on_b);
  ASSERT_NO_FATAL_FAILURE(link_to_a(on_b));
  a_.clear_log();
  const std::string b = "127.0.0.1:" + std::to_string(b_.port());
  struct Case {
    std::string server_url;
    std::string ws_url;
    std::string error;  // "" when the link comes up on B
  };
  // One after the other, no two alike in a row: each error shown is the
  // case's own.
  const std::string bad_server = "Adresse du serveur COP invalide (server_url) : ";
  const std::vector<Case> cases{
      {b, a_.ws_url(), bad_server + "schéma absent"},
      {"http:/" + b, a_.ws_url(), bad_server + "hôte absent"},
      {"http://" + on_b.username + ":" + on_b.password + "@" + b, a_.ws_url(),
       bad_server + "identifiants dans l'adresse"},
      {"http:///" + b, a_.ws_url(), bad_server + "hôte absent"},
      {"ftp://" + b, a_.ws_url(), bad_server + "schéma autre que http ou https"},
      {b_.base_url(), "ws:/" + b + "/ws", "Adresse WebSocket du serveur COP invalide (ws_url) : hôte absent"},
      {"HTTP://" + b, b_.ws_url(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server_url + " " + c.ws_url);
    config::ClientConfig typed = read_settings();
    typed.server_url = c.server_url;
    typed.ws_url = c.ws_url;
    ASSERT_EQ(call("POST", "/api/config", config::serialize_client_config(typed)).status, 200u);
    // Stored as typed, whatever it reads as.
    EXPECT_EQ(read_settings().server_url, c.server_url);

    if (c.error.empty()) {
      ASSERT_TRUE(wait_until([&] { return (online() && link_opened(b_)) || seen_by(a_, on_b.token); }));
      EXPECT_TRUE(link_opened(b_));
    } else {
      ASSERT_TRUE(wait_until([&] { return state().sync_status->get().last_error == c.error; }))
          << state().sync_status->get().last_error.value_or("");
      EXPECT_NE(state().sync_status->get().link, LinkState::online);
      // Nothing reached B; A sees only the former link's end.
      EXPECT_TRUE(b_.log().empty()) << b_.log().front().kind << " " << b_.log().front().target;
      for (const fake::LogEntry& e : a_.log()) EXPECT_NE(e.kind, "http") << e.target;
      EXPECT_FALSE(link_opened(a_));
      // Shown in the settings' status as well.
      const Reply status = call("GET", "/api/sync/status");
      EXPECT_NE(status.body.find("\"last_error\":\"" + c.error + "\""), std::string::npos) << status.body;
    }
    EXPECT_FALSE(seen_by(a_, on_b.token));
  }
}

}  // namespace
}  // namespace brelmor::client::handlers
