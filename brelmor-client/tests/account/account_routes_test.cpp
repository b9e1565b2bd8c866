// The account routes of a real client against the test COP server, with a
// session put into the account state as the login would.
#include "brelmor/client/account/account_routes.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "brelmor/client/http/remote_client.h"
#include "brelmor/client/http/path.h"
#include "brelmor/client/sync/ws_link.h"
#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/writer.h"
#include "fake_cop_server.h"
#include "http/raw_client.h"
#include "startup/client_fixture.h"

namespace brelmor::client::account {
namespace {

using testing::RawClient;
using testing::Reply;

// Serves both as the server's stored channel and as the expected answer, so member order and
// spacing must be just what the client writes.
constexpr std::string_view kChannel =
    R"({"id":"CH-1","name":"Groupe Iroise","member_ids":["CLI-0a1b2c"],"created_by":"u1","created_at":"2026-01-02T03:04:05Z"})";

UserProfile held_profile(std::string id) {
  UserProfile p;
  p.id = std::move(id);
  p.username = "operateur";
  p.display_name = "Opérateur";
  p.role = UserRole::unit;
  p.created_at = *parse_rfc3339("2026-01-01T00:00:00Z");
  return p;
}

// Runs a client against a fake COP server. The server is declared before the client and so is
// destroyed after it, which keeps it there while the client goes down. Session and profile are put
// into the account state separately, because a session without a profile is a case of its own.
class AccountRoutes : public testing::ClientFixture {
 protected:
  void SetUp() override { start_without_sources(client_, true); }
  // A session of the test server; making its HTTP client reads the system's
  // certificates, which takes a while on a busy machine.
  AccountSession make_session(std::string token = fake_cop::default_account().token) {
    auto http = http::RemoteHttpClient::create({});
    EXPECT_TRUE(http.has_value());
    return AccountSession{cop_.base_url(), std::move(token), *http};
  }
  void hold_session(const AccountSession& s) {
    state().account_state->write([&](AccountState& a) { a.session = s; });
  }
  AccountSession open_session(std::string token = fake_cop::default_account().token) {
    AccountSession s = make_session(std::move(token));
    hold_session(s);
    return s;
  }
  AppState& state() { return client_->state; }
  Reply call(std::string_view method, std::string_view target, std::string_view body = {}) {
    RawClient c(client_->address.port());
    c.send(request(*client_, method, target, method == "POST" ? "Content-Type: application/json\r\n" : "", body));
    return c.read();
  }
  // Calls `method target` from another thread while the server holds its
  // answer to `remote_path`; runs `meanwhile` once the server holds it, then
  // lets that answer go and waits for the local answer.
  void call_with_late_answer(const std::string& remote_path, std::string_view method, std::string_view target,
                             std::string_view body, const std::function<void()>& meanwhile) {
    // The hold is set before the thread starts, or the request could be answered before anything
    // holds it.
    cop_.script({.path = remote_path, .action = fake_cop::Action::hold, .hold = "late"});
    std::thread late([&] { call(method, target, body); });
    const bool held = cop_.wait_held("late", 1, std::chrono::seconds(30));
    if (held) meanwhile();
    // Release and join come before the assertion, which leaves the function on failure: a thread
    // destroyed while still joinable ends the whole program.
    cop_.release("late");
    late.join();
    ASSERT_TRUE(held) << remote_path << " never reached the server";
  }
  size_t remote_calls() {
    size_t n = 0;
    for (const auto& e : cop_.log())
      if (e.kind == "http") ++n;
    return n;
  }

  fake_cop::FakeCopServer cop_;
  std::optional<StartedClient> client_;
};

TEST_F(AccountRoutes, WithoutASessionTheHeldStateAndNoRemoteCall) {
  Reply r = call("GET", "/api/account");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.body, R"({"user":null,"channels":[]})");
  EXPECT_EQ(remote_calls(), 0u);
}

TEST_F(AccountRoutes, TheHeldProfileAndChannelsAreAnswered) {
  state().account_state->write([](AccountState& a) {
    a.profile = held_profile("u1");
    model::ChatChannel c;
    c.id = "CH-1";
    c.name = "Groupe Iroise";
    c.member_ids = {"CLI-0a1b2c"};
    c.created_by = "u1";
    c.created_at = *parse_rfc3339("2026-01-02T03:04:05Z");
    a.channels = {c};
  });
  Reply r = call("GET", "/api/account");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body.rfind(R"({"user":{"id":"u1","username":"operateur","display_name":"Opérateur","role":"unit")", 0),
            0u)
      << r.body;
  EXPECT_NE(r.body.find(R"("channels":[)" + std::string(kChannel) + "]}"), std::string::npos) << r.body;
}

TEST_F(AccountRoutes, ChannelsAreFetchedAnewAndARefusalKeepsTheHeldOnes) {
  open_session();
  state().account_state->write([](AccountState& a) { a.profile = held_profile("u1"); });
  cop_.set_store("chat_channels", "[" + std::string(kChannel) + "]");
  Reply r = call("GET", "/api/account");
  EXPECT_EQ(r.status, 200u);
  EXPECT_NE(r.body.find(R"("channels":[)" + std::string(kChannel) + "]"), std::string::npos) << r.body;

  // The failure covers a single request. The store still has the channel, but this answer is a
  // 500, so the name found below comes from the list held since the first call.
  cop_.script({.path = "/api/v1/chat/channels", .nth = 1, .action = fake_cop::Action::answer, .status = 500});
  EXPECT_NE(call("GET", "/api/account").body.find("Groupe Iroise"), std::string::npos);

  // An empty list is a valid answer, unlike the refusal above, and replaces the held channel.
  cop_.set_store("chat_channels", "[]");
  EXPECT_NE(call("GET", "/api/account").body.find(R"("channels":[])"), std::string::npos);
}

TEST_F(AccountRoutes, ALateChannelListOfAFormerSessionIsDropped) {
  open_session();
  cop_.set_store("chat_channels", "[" + std::string(kChannel) + "]");
  // Has the same address and token as the session it replaces, so the late list cannot be told
  // from a current one by comparing those two.
  const AccountSession next = make_session();
  // Another login meanwhile; its session was made beforehand.
  call_with_late_answer("/api/v1/chat/channels", "GET", "/api/account", {}, [&] { hold_session(next); });
  EXPECT_TRUE(state().account_state->read([](const AccountState& a) { return a.channels.empty(); }));
}

// Each step supplies what the one before lacked: first no session, then no profile, then another
// user's id, then a refusal by the server, and at last answers that cannot be read. The account
// state is carried from step to step, so their order matters.
TEST_F(AccountRoutes, AvatarRefusals) {
  const std::string body = R"({"avatar":"data:image/jpeg;base64,AAAA"})";
  Reply none = call("POST", "/api/v1/profiles/u1/avatar", body);
  EXPECT_EQ(none.status, 503u);
  EXPECT_EQ(none.body, R"({"error":"Liaison COP hors ligne : photo non modifiable."})");

  open_session();
  EXPECT_EQ(call("POST", "/api/v1/profiles/u1/avatar", body).status, 503u);  // a session, no profile
  state().account_state->write([](AccountState& a) { a.profile = held_profile("u1"); });
  // Ids are compared with regard to case: U1 is not the held u1.
  Reply other = call("POST", "/api/v1/profiles/U1/avatar", body);
  EXPECT_EQ(other.status, 403u);
  EXPECT_EQ(other.body, R"({"error":"Seule la photo du compte connecté est modifiable."})");

  cop_.script({.path = "/api/v1/profiles/u1/avatar", .nth = 1, .action = fake_cop::Action::answer, .status = 413});
  Reply big = call("POST", "/api/v1/profiles/u1/avatar", body);
  EXPECT_EQ(big.status, 502u);
  // The j delimiter is needed because the expected text itself has a closing parenthesis followed
  // by a quote, which would end a plain raw string.
  EXPECT_EQ(big.body, R"j({"error":"Image refusée par le serveur (413 Payload Too Large)"})j");

  cop_.script({.path = "/api/v1/profiles/u1/avatar", .nth = 1, .action = fake_cop::Action::answer, .status = 200,
               .body = R"({"id":1})"});
  Reply bad = call("POST", "/api/v1/profiles/u1/avatar", body);
  EXPECT_EQ(bad.status, 502u);
  EXPECT_EQ(state().account_state->read([](const AccountState& a) { return a.profile->avatar; }), std::nullopt);

  // The reader's error quotes the answer; the token the server echoed in it is hidden.
  const std::string token = fake_cop::default_account().token;
  // The token must be hidden in its plain and in its percent-encoded form, so the role below holds
  // both with a space between and comes back as two masks.
  const std::string encoded = http::percent_encode(token);
  cop_.script({.path = "/api/v1/profiles/u1/avatar", .nth = 1, .action = fake_cop::Action::answer, .status = 200,
               .body = R"({"id":"u1","role":")" + token + " " + encoded + R"("})"});
  Reply echoed = call("POST", "/api/v1/profiles/u1/avatar", body);
  EXPECT_EQ(echoed.status, 502u);
  EXPECT_NE(echoed.body.find("unknown variant `*** ***`"), std::string::npos) << echoed.body;
  EXPECT_EQ(echoed.body.find(token), std::string::npos) << echoed.body;
  EXPECT_EQ(echoed.body.find(encoded), std::string::npos) << echoed.body;

  // A token with a quote, a backslash and a tab: the reader's error quotes
  // it with only the quote and the backslash escaped, the tab as it is.
  const std::string quoting = "jeton\t\"B\\";
  // Only the session changes; the profile u1 is still held, so the request passes the checks made
  // before it goes out.
  open_session(quoting);
  // The wrong type of show_trails is met before the end of the object, so the error is about it
  // and not about the members this short profile lacks.
  std::string answer = R"({"id":"u1","preferences":{"show_trails":)";
  json::append_string(answer, quoting);
  answer += "}}";
  cop_.script({.path = "/api/v1/profiles/u1/avatar", .nth = 1, .action = fake_cop::Action::answer, .status = 200,
               .body = answer});
  Reply quoted = call("POST", "/api/v1/profiles/u1/avatar", body);
  EXPECT_EQ(quoted.status, 502u);
  // The backslashes are part of the body: the message is put into a JSON string, where its quotes
  // are escaped.
  EXPECT_NE(quoted.body.find(R"(invalid type: string \"***\", expected a boolean)"), std::string::npos) << quoted.body;
  EXPECT_EQ(quoted.body.find("jeton"), std::string::npos) << quoted.body;
}

TEST_F(AccountRoutes, AnAvatarBodyThatIsNotJsonStaysHereAndJsonGoesOutCompact) {
  open_session();
  state().account_state->write([](AccountState& a) { a.profile = held_profile("u1"); });
  // Plain words, a string cut off midway and an empty body. Session and profile are held, so it is
  // the JSON check that refuses them.
  for (const std::string refused : {"pas du json", R"({"avatar":"data:image/jpe)", ""}) {
    Reply r = call("POST", "/api/v1/profiles/u1/avatar", refused);
    EXPECT_EQ(r.status, 400u) << refused;
    EXPECT_EQ(r.header("content-type"), "application/json");
    std::string expected;
    json::Writer w(expected);
    w.begin_object();
    w.key("error");
    w.string(json::parse_buffered(refused).error().display());
    w.end_object();
    EXPECT_EQ(r.body, expected) << refused;
  }
  EXPECT_EQ(remote_calls(), 0u);

  // White space between tokens goes away, while the member order and the extra member are kept: [
  // 96 , 96 ] leaves as [96,96].
  Reply r = call("POST", "/api/v1/profiles/u1/avatar",
                 "{\n  \"avatar\" : \"data:image/jpeg;base64,QUJD\" ,\n\t\"taille\": [ 96 , 96 ]\r\n}\n");
  EXPECT_EQ(r.status, 200u) << r.body;
  std::vector<std::string> sent;
  for (const auto& e : cop_.log())
    if (e.kind == "http" && e.target == "/api/v1/profiles/u1/avatar") sent.push_back(e.body);
  EXPECT_EQ(sent, std::vector<std::string>{R"({"avatar":"data:image/jpeg;base64,QUJD","taille":[96,96]})"});
}

TEST_F(AccountRoutes, AnAcceptedAvatarIsHeldAndShown) {
  open_session();
  state().account_state->write([](AccountState& a) { a.profile = held_profile("u 1/x"); });
  // The path is decoded to u 1/x to match the held id and encoded again for the server; a bare
  // slash would split it into two segments.
  Reply r = call("POST", "/api/v1/profiles/u%201%2Fx/avatar", R"({"avatar":"data:image/jpeg;base64,QUJD"})");
  ASSERT_EQ(r.status, 200u) << r.body;
  // The value form: members by name.
  EXPECT_EQ(r.body.rfind(R"({"avatar":"data:image/jpeg;base64,QUJD","callsign":"ALPHA","created_at":)", 0), 0u) << r.body;
  // The id went out as one encoded segment.
  bool seen = false;
  for (const auto& e : cop_.log()) seen = seen || e.target == "/api/v1/profiles/u%201%2Fx/avatar";
  EXPECT_TRUE(seen);
  EXPECT_NE(call("GET", "/api/account").body.find(R"("avatar":"data:image/jpeg;base64,QUJD")"), std::string::npos);

  // A photo near the route's bound comes back inside the profile: the
  // answer is read whole.
  state().account_state->write([](AccountState& a) { a.profile = held_profile("u 1/x"); });
  // 1536 << 10 is 1,572,864 letters, or 1.5 MiB, after a prefix of 23 characters.
  const std::string large = "data:image/jpeg;base64," + std::string(1536u << 10, 'A');
  Reply big = call("POST", "/api/v1/profiles/u%201%2Fx/avatar", R"({"avatar":")" + large + R"("})");
  // Prints the first 200 characters at most, so that a failure does not put the whole photo in the
  // output.
  ASSERT_EQ(big.status, 200u) << big.body.substr(0, 200);
  EXPECT_NE(big.body.find(large), std::string::npos);
}

TEST_F(AccountRoutes, ALateAnswerOfAFormerSessionChangesNothing) {
  open_session();
  state().account_state->write([](AccountState& a) { a.profile = held_profile("u1"); });
  const AccountSession next = make_session();
  // Another login meanwhile: a new session and profile.
  call_with_late_answer("/api/v1/profiles/u1/avatar", "POST", "/api/v1/profiles/u1/avatar", R"({"avatar":"data:old"})",
                        [&] {
                          // The new login has the same user id, so a check of the id alone would
                          // let the late answer in; it is the change of session that makes it out
                          // of date.
                          hold_session(next);
                          state().account_state->write([](AccountState& a) { a.profile = held_profile("u1"); });
                        });
  // The profile was written anew without a photo, so one found here could only come from the late
  // answer.
  EXPECT_EQ(state().account_state->read([](const AccountState& a) { return a.profile->avatar; }), std::nullopt);
}

}  // namespace
}  // namespace brelmor::client::account

namespace brelmor::client::account {
namespace {

// Dots are encoded only where one or two of them are the whole segment, since those would be read
// as the current or the parent level; in a.b the dot stays. Other text is encoded byte by byte, so
// é, two bytes in UTF-8, gives %C3%A9. The percent sign is encoded too, or an id holding %2F would
// be decoded to a slash.
TEST(EncodePathSegment, OneSegmentThatNeverReadsAsADotSegment) {
  EXPECT_EQ(encode_path_segment("USR-1"), "USR-1");
  EXPECT_EQ(encode_path_segment("u 1/x?#%"), "u%201%2Fx%3F%23%25");
  EXPECT_EQ(encode_path_segment("a.b"), "a.b");
  EXPECT_EQ(encode_path_segment("."), "%2E");
  EXPECT_EQ(encode_path_segment(".."), "%2E%2E");
  EXPECT_EQ(encode_path_segment("é"), "%C3%A9");
}

}  // namespace
}  // namespace brelmor::client::account
