// Server messages pushed by the test COP server over a live session, each
// checked in memory and in the store; then the failures of the link with
// the text the page shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <tuple>

#include "brelmor/client/store/sync_meta.h"
#include "brelmor/client/store/track_rows.h"
#include "brelmor/client/sync/server_message_json.h"
#include "cop_fixture.h"
#include "server_frames.h"
#include "sql_probe.h"

namespace brelmor::client::sync {
namespace {

using namespace testing;
using fake_cop::FakeCopServer;
using M = ServerMessage;

// Holds one session against one fake server per test. A test first calls open_link, which returns
// once the opening exchange is over, then sends frames through push_and_settle, and only then
// reads memory through state_ and the store through pool_.
class ServerUpdates : public CopLinkFixture {
 protected:
  // Tracks given here are in memory before the link starts, so they also go through the opening
  // full state. Those of another source than this post's may be gone before the test pushes
  // anything.
  void open_link(model::TrackMap tracks = {}) {
    make_state(config_for(server_), std::move(tracks));
    start();
    ASSERT_TRUE(online());
    // The answer to the opening sync_since has been sent: what is pushed
    // from here on comes after it.
    ASSERT_TRUE(server_.wait_for(
        [](const auto& log) {
          // Scans what the server sent (ws_out) for the sync_state answer. Without this wait, a
          // late opening state could arrive after a pushed frame and replace the tracks the test
          // is about to check.
          for (const auto& e : log)
            if (e.kind == "ws_out" && e.body.find("\"sync_state\"") != std::string::npos) return true;
          return false;
        },
        5s));
  }
  // Pushes a frame, then a welcome whose version marks that the frame before
  // it has been handled (frames are handled in order).
  void push_and_settle(const std::string& text) {
    // The counter is static so that no version comes twice in the process. A repeated one could
    // match the status left by an earlier push, and the wait would end before the new frame was
    // handled.
    static int mark = 0;
    const std::string version = "marque-" + std::to_string(++mark);
    server_.push(text);
    server_.push(frame({M::Welcome{version, "s", "c"}}));
    // Also proves that the session outlived the frame: a link broken by it would not hand over the
    // welcome behind it.
    ASSERT_TRUE(wait_until([&] { return status().server_version == version; }));
  }
  bool has_track(const std::string& id) {
    return state_.track_map->read([&](const model::TrackMap& m) { return m.count(id) > 0; });
  }
  std::string stored(const std::string& id) { return scalar_sql(*pool_, "SELECT id FROM tracks WHERE id = '" + id + "'"); }

  FakeCopServer server_;
};

// A full state replaces tracks by source, not by kind: all three are manual, yet MAN-LOCAL stays
// because its source is this post's CLI-0a1b2c, though the message does not list it. MAN-OTHER,
// from CLI-ffffff and also unlisted, goes.
TEST_F(ServerUpdates, SyncStateReplacesWhatCameFromElsewhereAndKeepsOurOwn) {
  model::TrackMap tracks;
  tracks.emplace("MAN-LOCAL", track("MAN-LOCAL", model::TrackKind::manual, "CLI-0a1b2c", 1));
  tracks.emplace("MAN-OTHER", track("MAN-OTHER", model::TrackKind::manual, "CLI-ffffff", 1));
  open_link(tracks);
  M::SyncState s;
  s.tracks = {track("MAN-NEW", model::TrackKind::manual, "CLI-eeeeee", 5)};
  s.server_time = at(100);
  push_and_settle(frame({std::move(s)}));
  EXPECT_TRUE(has_track("MAN-LOCAL"));
  EXPECT_FALSE(has_track("MAN-OTHER"));
  EXPECT_TRUE(has_track("MAN-NEW"));
  EXPECT_EQ(stored("MAN-NEW"), "MAN-NEW");
  // The sync time is the server_time of the message, not the local clock, and it is kept both in
  // the status and in the store's metadata.
  EXPECT_EQ(status().last_sync, at(100));
  EXPECT_EQ(*store::meta_get(*pool_, "last_sync"), "2026-05-28T20:28:20+00:00");
  // The message carries no clients, and the empty list is taken as it is.
  EXPECT_TRUE(state_.client_map->get().empty());
}

TEST_F(ServerUpdates, SyncDeltaUpdatesRemovesAndMergesMessages) {
  open_link();
  // MAN-1 is brought in by an update rather than through open_link, because its source is another
  // post's and a full state that does not list it would drop it.
  push_and_settle(frame({M::TrackUpdate{track("MAN-1", model::TrackKind::manual, "CLI-eeeeee", 5)}}));
  // Unlike a full state, a delta touches just what it names: one track added, one id removed, one
  // message merged, then the sync time moved on to at(200).
  M::SyncDelta d;
  d.tracks = {track("MAN-2", model::TrackKind::point_of_interest, "CLI-eeeeee", 6)};
  d.removed_track_ids = {"MAN-1"};
  model::ChatMessage chat;
  chat.id = "MSG-1";
  chat.text = "Bonjour";
  chat.created_at = at(7);
  d.recent_messages = {chat};
  d.server_time = at(200);
  push_and_settle(frame({std::move(d)}));
  EXPECT_FALSE(has_track("MAN-1"));
  EXPECT_EQ(stored("MAN-1"), "<none>");
  EXPECT_EQ(stored("MAN-2"), "MAN-2");
  EXPECT_EQ(state_.message_list->get().size(), 1u);
  EXPECT_EQ(status().last_sync, at(200));
}

TEST_F(ServerUpdates, TrackUpdateRules) {
  model::TrackMap tracks;
  tracks.emplace("OWN-CLI-0a1b2c", track("OWN-CLI-0a1b2c", model::TrackKind::ownship, "CLI-0a1b2c", 1));
  // Tracks of this post's own source: the opening full state keeps them.
  tracks.emplace("MAN-OLD", track("MAN-OLD", model::TrackKind::manual, "CLI-0a1b2c", 50, std::nullopt, "Baliseur"));
  // Carries the MMSI that the AIS track pushed at the end of the test will share, and a label to
  // be handed over to it.
  tracks.emplace("MAN-MMSI", track("MAN-MMSI", model::TrackKind::manual, "CLI-0a1b2c", 1, 227006140, "Vedette"));
  open_link(tracks);
  // The own ship is never changed by the server.
  push_and_settle(frame({M::TrackUpdate{track("OWN-CLI-0a1b2c", model::TrackKind::ownship, "X", 99)}}));
  EXPECT_EQ(state_.track_map->read([](const auto& m) { return m.at("OWN-CLI-0a1b2c").source_id; }), "CLI-0a1b2c");
  // An older update is ignored; a newer one with a placeholder label keeps the held label.
  push_and_settle(frame({M::TrackUpdate{track("MAN-OLD", model::TrackKind::manual, "CLI-0a1b2c", 10, std::nullopt, "X")}}));
  EXPECT_EQ(state_.track_map->read([](const auto& m) { return m.at("MAN-OLD").label; }), "Baliseur");
  // Time 60 is later than the held 50, so the update is taken and updated_at moves on. The label
  // is judged apart: "contact" is a placeholder and does not replace "Baliseur".
  push_and_settle(frame({M::TrackUpdate{track("MAN-OLD", model::TrackKind::manual, "CLI-0a1b2c", 60, std::nullopt, "contact")}}));
  EXPECT_EQ(state_.track_map->read([](const auto& m) { return m.at("MAN-OLD").updated_at; }), at(60));
  EXPECT_EQ(state_.track_map->read([](const auto& m) { return m.at("MAN-OLD").label; }), "Baliseur");
  // Same MMSI: the local manual track joins the AIS track; its former id
  // leaves memory and store.
  ASSERT_TRUE(
      store::upsert_track_row(*pool_, track("MAN-MMSI", model::TrackKind::manual, "CLI-0a1b2c", 1, 227006140)).ok());
  push_and_settle(frame({M::TrackUpdate{track("AIS-227006140", model::TrackKind::ais, "CLI-eeeeee", 70, 227006140)}}));
  EXPECT_FALSE(has_track("MAN-MMSI"));
  EXPECT_TRUE(has_track("AIS-227006140"));
  EXPECT_EQ(stored("MAN-MMSI"), "<none>");
  // The label typed on the manual track survives the join, although the pushed AIS track was not
  // given one.
  EXPECT_EQ(state_.track_map->read([](const auto& m) { return m.at("AIS-227006140").label; }), "Vedette");
}

TEST_F(ServerUpdates, RemovalsChatAlertsUnitsAndErrors) {
  model::TrackMap tracks;
  tracks.emplace("MAN-1", track("MAN-1", model::TrackKind::manual, "CLI-0a1b2c", 1));
  open_link(tracks);
  ASSERT_TRUE(has_track("MAN-1"));
  ASSERT_TRUE(store::upsert_track_row(*pool_, tracks.at("MAN-1")).ok());
  push_and_settle(frame({M::TrackRemoved{"MAN-1"}}));
  EXPECT_FALSE(has_track("MAN-1"));
  EXPECT_EQ(stored("MAN-1"), "<none>");

  model::ChatMessage chat;
  chat.id = "MSG-9";
  chat.text = "Cap au nord";
  chat.created_at = at(3);
  push_and_settle(frame({M::BroadcastChat{chat}}));
  model::Alert alert;
  alert.id = "AL-1";
  alert.title = "Homme à la mer";
  alert.message = "Position transmise";
  alert.position = track("x", model::TrackKind::manual, "x", 4).position;
  push_and_settle(frame({M::AlertBroadcast{alert}}));
  // The same alert sent twice must give one message. With the chat before it the list holds 2
  // entries, not 3.
  push_and_settle(frame({M::AlertBroadcast{alert}}));
  auto messages = state_.message_list->get();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].id, "AL-1");
  // An alert becomes a chat message under its own id, with title and message joined into one text
  // and the position kept as the reference.
  EXPECT_EQ(messages[1].text, "⚠ Homme à la mer — Position transmise");
  EXPECT_EQ(messages[1].position_ref, alert.position);

  mission::ClientDevice unit;
  unit.id = "CLI-111111";
  unit.callsign = "BRAVO";
  // The same unit is listed twice. Clients are held by id, so one entry remains.
  push_and_settle(frame({M::ClientListUpdate{{unit, unit}}}));
  EXPECT_EQ(state_.client_map->get().size(), 1u);

  push_and_settle(frame({M::Error{"E42", "Piste refusée"}}));
  // A refusal by the server is shown as code and message but does not end the session: the link
  // stays online.
  EXPECT_EQ(status().last_error, "E42 : Piste refusée");
  EXPECT_EQ(status().link, LinkState::online);
  EXPECT_TRUE(logged_line_with("Refus serveur [E42] : Piste refusée"));
}

// MAN-1 has this post's own source and would survive a full state, but a bubble change drops it
// too. Requests waiting in relay_outbox are not part of the reset: the queued POST must still be
// there.
TEST_F(ServerUpdates, ABubbleChangeResetsOnceAndAsksForEverything) {
  model::TrackMap tracks;
  tracks.emplace("MAN-1", track("MAN-1", model::TrackKind::manual, "CLI-0a1b2c", 1));
  open_link(tracks);
  ASSERT_TRUE(has_track("MAN-1"));
  exec_sql(*pool_,
           "INSERT INTO relay_outbox (method, path, content_type, body, created_at) VALUES "
           "('POST', '/api/v1/zones', NULL, x'', '2026-01-01T00:00:00+00:00')");
  push_and_settle(frame({M::BubbleRemoved{"B-1"}}));
  EXPECT_FALSE(has_track("MAN-1"));
  EXPECT_EQ(scalar_sql(*pool_, "SELECT COUNT(*) FROM relay_outbox"), "1");
  int asked = 0;
  ASSERT_TRUE(wait_until([&] {
    // The predicate runs several times over the whole server log, so the count starts again at
    // each pass. Otherwise one request seen twice would count as two.
    asked = 0;
    for (const auto& t : frame_types(server_)) asked += t == "request_sync";
    return asked >= 1;
  }));
  EXPECT_EQ(asked, 1);
}

TEST_F(ServerUpdates, FramesThatDoNotReadAreSkipped) {
  open_link();
  for (std::string bad : {"{}", "pas du JSON", R"({"type":"inconnu","payload":{}})"}) push_and_settle(bad);
  // Has no welcome of its own. The next push_and_settle covers it, since frames are handled in
  // order.
  server_.push_binary("\x01\x02");
  // 3 << 20 is 3,145,728 opening brackets, none of them closed, so the reader meets extreme
  // nesting as well as size.
  push_and_settle(std::string(3 << 20, '['));  // huge and broken
  EXPECT_EQ(status().link, LinkState::online);
  EXPECT_TRUE(logged_line_with("Message serveur illisible : "));
}

// What the server writes reaches the log as one line per event, escaped,
// whatever line feeds it holds; the fixture checks at its end that the
// token showed nowhere.
TEST_F(ServerUpdates, ServerTextStaysOnOneLogLineWithTheTokenHidden) {
  open_link();
  const std::string token = fake_cop::default_account().token;
  // The token can come back raw or as it stands in a URL. Both forms must be hidden, so both are
  // sent.
  const std::string encoded = http::percent_encode(token);
  // Shaped like the start of a genuine log line. If the line feed were written as it is, the rest
  // would pass for a separate event.
  const std::string forged = "\n2026-03-01T08:05:09.000250Z ERROR brelmor_client::sync: ligne forgée";
  push_and_settle(frame({M::Error{"E7\r", "jeton " + token + " adresse /ws?token=" + encoded + forged}}));
  push_and_settle(R"({"type":"inconnu\n)" + token + R"(","payload":{}})");
  push_and_settle(R"({"type":"inconnu\u000a)" + encoded + R"(","payload":{}})");

  // The status keeps the carriage return and line feed as received and hides just the token.
  // Escaping belongs to the log.
  EXPECT_EQ(status().last_error,
            "E7\r : jeton *** adresse /ws?token=***" + forged);
  std::vector<std::string> server_lines;
  for (const auto& line : logged()) {
    // Each logged entry includes its closing line feed, so exactly one means that none came from
    // inside the text.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    if (line.find("Refus serveur") != std::string::npos || line.find("illisible") != std::string::npos)
      server_lines.push_back(line);
  }
  // One refusal and two unreadable frames, in the order they were pushed.
  ASSERT_EQ(server_lines.size(), 3u);
  EXPECT_NE(server_lines[0].find("Refus serveur [E7\\r] : jeton *** adresse /ws?token=***\\n2026-03-01T08:05:09."
                                 "000250Z ERROR brelmor_client::sync: ligne forgée\n"),
            std::string::npos)
      << server_lines[0];
  EXPECT_NE(server_lines[1].find("Message serveur illisible : unknown variant `inconnu\\n***`"), std::string::npos)
      << server_lines[1];
  EXPECT_NE(server_lines[2].find("Message serveur illisible : unknown variant `inconnu\\n***`"), std::string::npos)
      << server_lines[2];
}

// The failures of the link, each with its text.
class LinkFailures : public CopLinkFixture {};

TEST_F(LinkFailures, LoginAndConnectionFailuresShowTheirText) {
  struct Case {
    fake_cop::Script script;
    std::string text;
  };
  FakeCopServer server;
  const std::string login_url = server.base_url() + "/api/v1/auth/login";
  std::vector<Case> cases = {
      {{"/api/v1/auth/login", 1, fake_cop::Action::answer, 401}, "Authentification refusée (401 Unauthorized)"},
      {{"/api/v1/auth/login", 1, fake_cop::Action::answer, 599}, "Authentification refusée (599 <unknown status code>)"},
      {{"/api/v1/auth/login", 1, fake_cop::Action::redirect_trap}, "Authentification refusée (302 Found)"},
      {{"/ws", 1, fake_cop::Action::answer, 403},
       "Connexion WebSocket refusée: Ouverture de la liaison refusée par le serveur"},
      {{"/ws", 1, fake_cop::Action::bad_handshake},
       "Connexion WebSocket refusée: Réponse d'ouverture de la liaison invalide"},
  };
  make_state(config_for(server));
  start();
  // Each case starts from a working session. The failure is scripted before the sockets are
  // closed, so the reconnection cannot slip past it. The second fire skips the wait after the
  // failure, and the next case finds the link online again.
  for (const Case& c : cases) {
    ASSERT_TRUE(online()) << c.text;
    server.script(c.script);
    server.close_websockets();
    state_.reconnect_notify->fire();  // no back-off wait before the scripted attempt
    ASSERT_TRUE(wait_until([&] { return status().last_error == c.text; }))
        << c.text << " / " << status().last_error.value_or("-");
    state_.reconnect_notify->fire();
  }
  // The 302 must be reported as a refusal and not followed.
  for (const auto& e : server.log()) EXPECT_NE(e.kind, "trap");
  // The token never shows.
  for (const auto& l : logged()) EXPECT_EQ(l.find(fake_cop::default_account().token), std::string::npos) << l;
}

TEST_F(LinkFailures, ACloseFrameEndsTheSession) {
  FakeCopServer server;
  make_state(config_for(server));
  start();
  ASSERT_TRUE(online());
  server.close_websockets();
  EXPECT_TRUE(wait_until([&] { return status().last_error == "Liaison fermée par le serveur"; }));
}

TEST_F(LinkFailures, AStalledLoginEndsWithinFifteenSeconds) {
  FakeCopServer server;
  server.script({"/api/v1/auth/login", 1, fake_cop::Action::stall});
  make_state(config_for(server));
  start();
  ASSERT_TRUE(wait_until([&] { return status().last_error.has_value(); }));
  // rfind with position 0 can match only at the start, so this tests the prefix. The detail after
  // the colon is left open.
  EXPECT_EQ(status().last_error->rfind("Serveur injoignable (" + server.base_url() + "/api/v1/auth/login): ", 0), 0u)
      << *status().last_error;
}

TEST_F(LinkFailures, AnUnansweredHandshakeEndsWithinFifteenSeconds) {
  FakeCopServer server;
  server.script({"/ws", 1, fake_cop::Action::stall});
  make_state(config_for(server));
  start();
  ASSERT_TRUE(wait_until([&] { return status().last_error.has_value(); }));
  EXPECT_EQ(*status().last_error, "Connexion WebSocket refusée: Délai d'ouverture de 15 s dépassé");
}

TEST_F(LinkFailures, AFrozenLinkEndsWithinThirtySeconds) {
  FakeCopServer server;
  make_state(config_for(server));
  start();
  ASSERT_TRUE(online());
  server.freeze_websockets();
  // The limit on silence is 30 s, so this wait is given far more than the others.
  ASSERT_TRUE(wait_until([&] { return status().link != LinkState::online; }, 90s));
  EXPECT_EQ(status().last_error, "Aucune nouvelle du serveur depuis 30 s");
}

TEST_F(LinkFailures, RefusedLoginsAreRetriedAfterDoublingWaitsUpToThirtySeconds) {
  FakeCopServer server;
  // Here the 0 makes the refusal last for all logins, where the 1 of the other tests spends it on
  // a single attempt.
  server.script({"/api/v1/auth/login", 0, fake_cop::Action::answer, 401});
  make_state(config_for(server));
  auto logins = [&] {
    std::vector<int64_t> at;
    for (const auto& e : server.log())
      if (e.target == "/api/v1/auth/login") at.push_back(e.at_ms);
    return at;
  };

  // The real timer: the second and third logins come no sooner than a real
  // 1 s and 2 s after the refusals before them. How much later depends on
  // the machine (each gap also holds the next attempt's own start); the
  // lengths asked are shown exactly below.
  start();
  ASSERT_TRUE(wait_until([&] { return logins().size() >= 3; }, 60s));
  stop();
  auto at = logins();
  for (size_t i = 0; i < 2; ++i) {
    // Arrival times are in milliseconds. Arrivals at 0, 1020 and 3050 give gaps of 1.02 and 2.03
    // s, against lower bounds of 0.95 and 1.95.
    const double gap = (at[i + 1] - at[i]) / 1000.0;
    const double want = 1 << i;
    EXPECT_GE(gap, want - 0.05) << i;
  }

  // The longer waits are asked of a timer that ends at once: each comes
  // after one more refused login, and they double up to 30 s and stay there.
  struct Asked {
    std::mutex lock;
    std::vector<std::pair<std::chrono::seconds, size_t>> waits;
  };
  auto asked = std::make_shared<Asked>();
  // Logins of the first run stay in the server's log. They are subtracted so that the second run
  // counts from zero.
  const size_t before = logins().size();
  auto count_logins = [&server] {
    size_t n = 0;
    for (const auto& e : server.log()) n += e.target == "/api/v1/auth/login";
    return n;
  };
  // Stands in for the timer: it notes the length asked and the logins seen so far, then finishes
  // without waiting. The lock is needed because the test reads the list while the client is still
  // adding to it.
  sync::BackoffWait record = [asked, count_logins, before](std::chrono::seconds delay) -> boost::asio::awaitable<void> {
    const size_t seen = count_logins() - before;
    std::lock_guard hold(asked->lock);
    asked->waits.emplace_back(delay, seen);
    co_return;
  };
  start(record);
  ASSERT_TRUE(wait_until([&] { std::lock_guard hold(asked->lock); return asked->waits.size() >= 7; }, 60s));
  stop();
  // A new start begins again at 1 s. Doubling 16 would give 32, which is cut to 30, and the
  // seventh entry shows that it stays there.
  const std::chrono::seconds want[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s};
  std::lock_guard hold(asked->lock);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(asked->waits[i].first, want[i]) << i;
    // One login before the first wait, two before the second: no wait is asked twice for the same
    // refusal, and no login goes without one.
    EXPECT_EQ(asked->waits[i].second, i + 1) << i;
  }
}

TEST_F(LinkFailures, AnEmptyCaFileIsRefusedBeforeAnyRequest) {
  FakeCopServer server;
  std::ofstream(dir_ / "vide.pem").close();
  // Set before the client starts. SSL_CERT_DIR is removed as well, so that no other authorities
  // are found in its place.
  setenv("SSL_CERT_FILE", (dir_ / "vide.pem").c_str(), 1);
  unsetenv("SSL_CERT_DIR");
  make_state(config_for(server));
  start();
  EXPECT_TRUE(wait_until([&] { return status().last_error == "Aucune autorité de certification système disponible"; }));
  // The environment belongs to the whole process and would reach later tests. The check above is
  // an EXPECT, so this line runs even when it fails.
  unsetenv("SSL_CERT_FILE");
  EXPECT_TRUE(server.log().empty());
}

// Runs the link over TLS with certificates made for each test, trusting their authority and no
// other. The environment is set before any client starts and cleared afterwards.
class LinkTls : public CopLinkFixture {
 protected:
  void SetUp() override {
    CopLinkFixture::SetUp();
    make_test_pki(dir_.path());
    // The test authority alone.
    setenv("SSL_CERT_FILE", (dir_ / "ca.pem").c_str(), 1);
    unsetenv("SSL_CERT_DIR");
  }
  void TearDown() override {
    CopLinkFixture::TearDown();
    unsetenv("SSL_CERT_FILE");
  }
  // The name picks a certificate and its key from the test directory: "server" matches the host
  // the client calls, "wrong" does not. tls12 holds the server to TLS 1.2.
  fake_cop::Options tls(const std::string& name, bool tls12 = false) {
    fake_cop::Options o;
    o.tls = fake_cop::TlsSetup{(dir_ / (name + ".pem")).string(), (dir_ / (name + ".key")).string(), tls12};
    return o;
  }
};

TEST_F(LinkTls, HttpsAndWssWithTheTestAuthorityWork) {
  FakeCopServer server(tls("server"));
  make_state(config_for(server));
  start();
  EXPECT_TRUE(online()) << status().last_error.value_or("-");
}

TEST_F(LinkTls, TlsTwelveOnlyAndAnotherNameAreRefused) {
  // One fault at a time: the right certificate with too old a protocol, then an accepted protocol
  // with the wrong name. Both already fail at the login, hence the "Serveur injoignable" text.
  for (auto [name, tls12] : {std::pair{"server", true}, std::pair{"wrong", false}}) {
    FakeCopServer server(tls(name, tls12));
    make_state(config_for(server));
    start();
    ASSERT_TRUE(wait_until([&] { return status().last_error.has_value(); }));
    EXPECT_EQ(status().last_error->rfind("Serveur injoignable (", 0), 0u) << *status().last_error;
    EXPECT_NE(status().link, LinkState::online);
    // The server ends with this turn of the loop, so the client is stopped first.
    stop();
  }
}

TEST_F(LinkTls, ASecureLinkWhoseHandshakeFailsSaysSoInFrench) {
  // The login goes over plain HTTP; only the WebSocket meets the TLS server.
  FakeCopServer login;
  // A server of TLS 1.2 only, and a certificate for another name.
  const auto cases = {std::tuple{"server", true, "protocol"}, std::tuple{"wrong", false, "certificate"}};
  for (auto [name, tls12, cause] : cases) {
    FakeCopServer secure(tls(name, tls12));
    config::ClientConfig config = config_for(login);
    // Only the WebSocket address is changed, so the login succeeds and the failure comes from the
    // second connection.
    config.ws_url = secure.ws_url();
    make_state(config);
    start();
    ASSERT_TRUE(wait_until([&] { return status().last_error.has_value(); }));
    const std::string shown = *status().last_error;
    const std::string french = "Connexion WebSocket refusée: Négociation TLS avec le serveur impossible: ";
    EXPECT_EQ(shown.rfind(french, 0), 0u) << shown;
    // The library's detail follows as the cause, never alone.
    EXPECT_NE(shown.find(cause, french.size()), std::string::npos) << shown;
    EXPECT_TRUE(logged_line_with("Liaison COP interrompue : " + french));
    stop();
  }
}

}  // namespace
}  // namespace brelmor::client::sync
