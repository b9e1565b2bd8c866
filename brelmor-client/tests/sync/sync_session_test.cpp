// The sync session end to end against the test COP server on 127.0.0.1:
// login, the opening order, the outbox flush, the heartbeat, and the link
// status the page reads.
#include "brelmor/client/sync/sync_session.h"

#include <gtest/gtest.h>

#include <set>

#include "brelmor/client/store/outbox.h"
#include "brelmor/client/store/sync_meta.h"
#include "brelmor/client/sync/login.h"
#include "cop_fixture.h"
#include "server_frames.h"
#include "sql_probe.h"

namespace brelmor::client::sync {
namespace {

using namespace testing;
using fake_cop::FakeCopServer;

class SyncSession : public CopLinkFixture {
 protected:
  // The index in the server's log of the first entry at or after `from`
  // that `is` picks, or the log's size when there is none.
  template <class P>
  static size_t first_from(const std::vector<fake_cop::LogEntry>& log, size_t from, P is) {
    for (size_t i = from; i < log.size(); ++i)
      if (is(log[i])) return i;
    return log.size();
  }
  static bool is_heartbeat(const fake_cop::LogEntry& e) { return e.kind == "ws_in" && e.type == "heartbeat"; }
};

TEST_F(SyncSession, GoesOnlineAndSendsItsOpeningInOrder) {
  FakeCopServer server;
  make_state(config_for(server));
  queue_track("MAN-1");
  queue_track("MAN-2");
  start();
  // Online within about a second here; the bound leaves room for a busy machine.
  ASSERT_TRUE(online());
  EXPECT_TRUE(wait_until([&] { return status().server_version == "3.2.0-essai"; }));
  EXPECT_EQ(status().last_error, std::nullopt);
  ASSERT_TRUE(wait_until([&] { return frame_types(server).size() >= 4; }));
  auto types = frame_types(server);
  ASSERT_GE(types.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + 4),
            (std::vector<std::string>{"register", "offline_batch", "sync_since", "heartbeat"}));
  auto frames = fake_cop::frames_in(server.log());
  EXPECT_EQ(frames[0].body, R"({"type":"register","payload":{"client_id":"CLI-0a1b2c","callsign":"VEDETTE","token":null}})");
  EXPECT_EQ(frames[1].ops, 2u);
  EXPECT_EQ(frames[2].body, R"({"type":"sync_since","payload":{"since":null}})");
  EXPECT_TRUE(wait_until([&] { return outbox_rows() == 0; }));
  // The login went to the address without its trailing "/", and the token
  // travelled intact (it holds "+&=% /?").
  auto log = server.log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].target, "/api/v1/auth/login");
  EXPECT_EQ(log[0].body, R"({"username":"operateur","password":"mot de passe"})");
  bool opened = false;
  for (const auto& e : log)
    if (e.kind == "ws_open") opened = true;
  EXPECT_TRUE(opened);
  // The account is installed with its session.
  auto account = state_.account_state->get();
  ASSERT_TRUE(account.profile);
  EXPECT_EQ(account.profile->id, "USR-1");
  ASSERT_TRUE(account.session);
  EXPECT_EQ(account.session->server_url, server.base_url());
}

// The heartbeats keep to a schedule that starts with the session: the first
// leaves at once, the next one period after the start, never before, and
// late only by what a busy machine makes it. A late first beat does not move
// the next one, so the gap between two beats is no measure of the period:
// each beat is checked against its own time on the schedule.
TEST_F(SyncSession, SendsAHeartbeatEveryTenSeconds) {
  static_assert(heartbeat_interval == std::chrono::seconds(10));
  constexpr int64_t kPeriodMs = 10'000;
  // What a loaded machine may add before the server stamps a beat: at most
  // half a period, so that a beat never passes for its neighbour.
  constexpr int64_t kLatenessMs = 5'000;
  FakeCopServer server;
  make_state(config_for(server));
  start();
  ASSERT_TRUE(online());
  auto heartbeats = [&] {
    std::vector<int64_t> at;
    for (const auto& e : fake_cop::frames_in(server.log()))
      if (e.type == "heartbeat") at.push_back(e.at_ms);
    return at;
  };
  ASSERT_TRUE(wait_until([&] { return heartbeats().size() >= 2; }));
  const auto at = heartbeats();
  // The schedule starts after the WebSocket opened (the server logs the
  // opening before it answers it) and no later than the server received the
  // first beat, which leaves at the start.
  const auto log = server.log();
  const size_t opened = first_from(log, 0, [](const auto& e) { return e.kind == "ws_open"; });
  ASSERT_LT(opened, log.size());
  EXPECT_GE(at[1], log[opened].at_ms + kPeriodMs) << "the second heartbeat came before its time";
  EXPECT_LE(at[1], at[0] + kPeriodMs + kLatenessMs) << "the second heartbeat came too late";
}

TEST_F(SyncSession, FourHundredFiftyWaitingRowsLeaveAsThreeBatchesInOrder) {
  FakeCopServer server;
  server.down();
  make_state(config_for(server));
  for (int i = 0; i < 450; ++i) queue_track("MAN-" + std::to_string(i));
  start();
  ASSERT_TRUE(wait_until([&] { return status().link == LinkState::offline; }));
  EXPECT_EQ(outbox_rows(), 450);
  server.up();
  state_.reconnect_notify->fire();
  ASSERT_TRUE(online());
  EXPECT_TRUE(wait_until([&] { return outbox_rows() == 0; }));
  // The rows go once the frames have left this side: the server may still
  // be reading the last of them.
  auto batches = [&] {
    std::vector<fake_cop::LogEntry> found;
    for (const auto& e : fake_cop::frames_in(server.log()))
      if (e.type == "offline_batch") found.push_back(e);
    return found;
  };
  auto ops_received = [&] {
    size_t n = 0;
    for (const auto& e : batches()) n += e.ops;
    return n;
  };
  EXPECT_TRUE(wait_until([&] { return ops_received() >= 450; }));
  std::vector<size_t> sizes;
  std::vector<std::string> ids;
  for (const auto& e : batches()) {
    sizes.push_back(e.ops);
    auto m = read_client_message_text(e.body);
    ASSERT_TRUE(m);
    for (const auto& op : std::get<ClientMessage::OfflineBatch>(m->kind).ops)
      ids.push_back(std::get<ClientMessage::TrackUpsert>(op.kind).track.id);
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{200, 200, 50}));
  ASSERT_EQ(ids.size(), 450u);
  for (int i = 0; i < 450; ++i) EXPECT_EQ(ids[i], "MAN-" + std::to_string(i));
  EXPECT_TRUE(logged_line_with("200 opération(s) en attente transmise(s) au serveur"));
  EXPECT_TRUE(logged_line_with("50 opération(s) en attente transmise(s) au serveur"));
}

TEST_F(SyncSession, AnUnreadableRowIsLoggedAndDeletedWithItsBatch) {
  FakeCopServer server;
  make_state(config_for(server));
  queue_track("MAN-1");
  ASSERT_TRUE(store::queue_op(*pool_, R"({"type":"track_upsert","payload":{"id":1}})", [] {}).ok());
  queue_track("MAN-2");
  ASSERT_TRUE(store::queue_op(*pool_, "pas du JSON", [] {}).ok());  // after the last good row
  start();
  ASSERT_TRUE(online());
  EXPECT_TRUE(wait_until([&] { return outbox_rows() == 0; }));
  // The server may still be reading the batch that left this side.
  EXPECT_TRUE(wait_until([&] { return fake_cop::frames_in(server.log()).size() >= 2; }));
  auto frames = fake_cop::frames_in(server.log());
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[1].type, "offline_batch");
  EXPECT_EQ(frames[1].ops, 2u);
  EXPECT_TRUE(logged_line_with("Opération en attente illisible, supprimée"));
  EXPECT_TRUE(logged_line_with("seq=2"));
  EXPECT_TRUE(logged_line_with("seq=4"));
}

TEST_F(SyncSession, ATrackQueuedWhileOnlineReachesTheServerAtOnce) {
  FakeCopServer server;
  make_state(config_for(server));
  start();
  ASSERT_TRUE(online());
  const auto before = server.log().size();
  queue_track("MAN-9");
  state_.outbox_notify->fire();
  ASSERT_TRUE(server.wait_for(
      [&](const auto& log) {
        for (size_t i = before; i < log.size(); ++i)
          if (log[i].type == "offline_batch" && log[i].body.find("MAN-9") != std::string::npos) return true;
        return false;
      },
      1s));
  EXPECT_TRUE(wait_until([&] { return outbox_rows() == 0; }));
}

TEST_F(SyncSession, AResetRightAfterABatchLosesNoRow) {
  FakeCopServer server;
  server.ws_rule({"offline_batch", 1, fake_cop::WsAction::reset, {}});
  make_state(config_for(server));
  // One batch: what the server's kernel took in after the frame it reset on
  // would be gone with the reset, whatever the client does.
  for (int i = 0; i < 150; ++i) queue_track("MAN-" + std::to_string(i));
  start();
  // The rows leave the outbox once the server's kernel has the frame, which
  // can be before the server has read it: what counts is what it received.
  auto delivered = [&] {
    std::set<std::string> ids;
    for (const auto& e : fake_cop::frames_in(server.log())) {
      if (e.type != "offline_batch") continue;
      auto m = read_client_message_text(e.body);
      if (!m) continue;
      for (const auto& op : std::get<ClientMessage::OfflineBatch>(m->kind).ops)
        ids.insert(std::get<ClientMessage::TrackUpsert>(op.kind).track.id);
    }
    return ids.size();
  };
  ASSERT_TRUE(wait_until([&] { return outbox_rows() == 0 && delivered() == 150u; }));
  EXPECT_EQ(delivered(), 150u);
}

// The outbox signal comes while the session is handling a server frame, and
// another frame is waiting behind it: at the next pass both are ready, and
// when the frame wins, the wake-up the outbox wait took is given back, so
// the flush still goes out at once rather than with some later signal. The
// test holds the store's write turn, so the session stays in the frame's
// store write while the signal and the next frame arrive. Which of the two
// wins is drawn at random: the rounds give the frame many chances to win.
TEST_F(SyncSession, AnOutboxSignalThatCameWithAFrameIsFlushedAtOnce) {
  FakeCopServer server;
  make_state(config_for(server));
  start();
  ASSERT_TRUE(online());
  // Past the first tick (the next one is 10 s away) and the opening's answer,
  // whose handling ends with a store write.
  ASSERT_TRUE(server.wait_for([](const auto& log) { return first_from(log, 0, is_heartbeat) < log.size(); }, 30s));
  ASSERT_TRUE(wait_until([&] { return status().last_sync.has_value(); }));

  for (int round = 0; round < 12; ++round) {
    const std::string row = "MAN-TOUR-" + std::to_string(round);
    const std::string from_server = "SRV-TOUR-" + std::to_string(round);
    const std::string marker = "tour-" + std::to_string(round);
    const size_t start_at = server.log().size();
    {
      auto writer = pool_->acquire_writer();
      ASSERT_TRUE(writer) << writer.error().full();
      auto text = client_message_to_json({ClientMessage::TrackUpsert{track(row, model::TrackKind::manual, "CLI-0a1b2c", round)}});
      ASSERT_TRUE(text);
      // Queued without the signal: it is given below, at the chosen moment.
      store::QueueChange queued;
      ASSERT_TRUE(store::insert_outbox_row(writer->db(), *text, queued).ok());

      server.push(frame({ServerMessage::TrackUpdate{track(from_server, model::TrackKind::manual, "CLI-autre", round)}}));
      server.push(frame({ServerMessage::Welcome{marker, "s", "c"}}));
      // The track is in memory: the session is in that frame's store write,
      // which waits for the write turn held here.
      ASSERT_TRUE(wait_until([&] {
        return state_.track_map->read([&](const model::TrackMap& m) { return m.count(from_server) > 0; });
      })) << round;
      ASSERT_TRUE(server.wait_for(
          [&](const auto& log) {
            for (size_t i = start_at; i < log.size(); ++i)
              if (log[i].kind == "ws_out" && log[i].body.find(marker) != std::string::npos) return true;
            return false;
          },
          30s))
          << round;
      state_.outbox_notify->fire();
    }

    // The flush goes out before the next heartbeat, whichever event won;
    // two heartbeats leave room for a tick that happens to fall in between.
    auto is_flush = [&](const fake_cop::LogEntry& e) {
      return e.kind == "ws_in" && e.type == "offline_batch" && e.body.find(row) != std::string::npos;
    };
    ASSERT_TRUE(server.wait_for(
        [&](const auto& log) {
          const size_t first_beat = first_from(log, start_at, is_heartbeat);
          return first_from(log, start_at, is_flush) < log.size() || first_from(log, first_beat + 1, is_heartbeat) < log.size();
        },
        25s))
        << round;
    const auto log = server.log();
    const size_t flush = first_from(log, start_at, is_flush);
    ASSERT_LT(flush, log.size()) << round << ": no flush before the next heartbeats";
    EXPECT_LT(flush, first_from(log, first_from(log, start_at, is_heartbeat) + 1, is_heartbeat)) << round;
    // The round ends once the session is idle again: the marker handled and
    // the flushed row deleted (the delete needs the write turn too).
    ASSERT_TRUE(wait_until([&] { return status().server_version == marker && outbox_rows() == 0; })) << round;
  }
  EXPECT_EQ(status().link, LinkState::online);
}

// The server closes the link while the session is still sending a tick's
// many frames: the sends that follow fail, and the reason shown is the
// server's close, not the failed send.
TEST_F(SyncSession, ACloseDuringALongTickIsTheReasonShown) {
  FakeCopServer server;
  server.ws_rule({"heartbeat", 1, fake_cop::WsAction::close, {}});
  model::TrackMap tracks;
  for (int i = 0; i < 3000; ++i) {
    const std::string id = "AIS-" + std::to_string(i);
    tracks.emplace(id, track(id, model::TrackKind::ais, "CLI-0a1b2c", i));
  }
  make_state(config_for(server), std::move(tracks));
  start();
  auto ends = [&] {
    std::vector<std::string> found;
    for (const std::string& line : logged()) {
      const auto at = line.find("Liaison COP interrompue : ");
      if (at != std::string::npos) found.push_back(line.substr(at));
    }
    return found;
  };
  ASSERT_TRUE(wait_until([&] { return !ends().empty(); }));
  EXPECT_EQ(ends().front(), "Liaison COP interrompue : Liaison fermée par le serveur\n");
}

TEST_F(SyncSession, TheStoredLastSyncIsAskedFor) {
  FakeCopServer server;
  make_state(config_for(server));
  ASSERT_TRUE(store::meta_set(*pool_, "last_sync", "2026-03-01T10:00:00.5+00:00").ok());
  start();
  ASSERT_TRUE(online());
  ASSERT_TRUE(wait_until([&] { return frame_types(server).size() >= 2; }));
  auto frames = fake_cop::frames_in(server.log());
  EXPECT_EQ(frames[1].body, R"({"type":"sync_since","payload":{"since":"2026-03-01T10:00:00.500Z"}})");
}

TEST_F(SyncSession, AChangeOfSettingsWhileOnlineDropsAndClearsTheSession) {
  FakeCopServer server;
  make_state(config_for(server));
  start();
  ASSERT_TRUE(online());
  ASSERT_TRUE(state_.account_state->get().session);
  state_.client_config->write([](config::ClientConfig& c) { c.password = "autre"; });
  state_.config_changed->fire();
  EXPECT_TRUE(wait_until([&] { return !state_.account_state->get().session.has_value(); }));
  EXPECT_TRUE(server.wait_for(
      [](const auto& log) {
        for (const auto& e : log)
          if (e.kind == "ws_close") return true;
        return false;
      },
      30s));
  // The wrong password is then refused, and no session comes back.
  EXPECT_TRUE(wait_until([&] { return status().last_error == "Authentification refusée (401 Unauthorized)"; }));
  EXPECT_FALSE(state_.account_state->get().session);
  // The former user's profile, and so his rights, went with his session.
  EXPECT_FALSE(state_.account_state->get().profile);
}

TEST_F(SyncSession, OfflineModeClearsTheSessionAndShowsDisabled) {
  FakeCopServer server;
  make_state(config_for(server));
  start();
  ASSERT_TRUE(online());
  state_.client_config->write([](config::ClientConfig& c) { c.offline_mode = true; });
  state_.config_changed->fire();
  EXPECT_TRUE(wait_until([&] { return status().link == LinkState::disabled; }));
  EXPECT_FALSE(state_.account_state->get().session);
  EXPECT_FALSE(state_.account_state->get().profile);
  EXPECT_TRUE(state_.account_state->get().channels.empty());
}

TEST_F(SyncSession, AProfileThatCarriesALargeAvatarStillLogsIn) {
  // The profile as the server keeps it after the avatar route took a photo
  // near its 2 MiB bound: the login answer carries it whole.
  FakeCopServer server;
  auto account = fake_cop::default_account();
  account.username = "photo";
  const std::string photo = "data:image/jpeg;base64," + std::string(1536u << 10, 'A');
  account.user_json = R"({"id":"USR-1","username":"photo","display_name":"Photo","role":"unit",)"
                      R"("created_at":"2026-01-01T00:00:00Z","last_active":"2026-01-01T00:00:00Z","avatar":")" +
                      photo + R"("})";
  server.add_account(account);
  config::ClientConfig config = config_for(server);
  config.username = "photo";
  make_state(config);
  start();
  ASSERT_TRUE(online());
  EXPECT_EQ(state_.account_state->get().profile->avatar, photo);
}

TEST_F(SyncSession, AnotherAccountResetsTheLocalCachesOnceBeforeItIsInstalled) {
  FakeCopServer server;
  auto other = fake_cop::default_account();
  other.username = "second";
  other.token = "jeton-2";
  other.user_json = R"({"id":"USR-2","username":"second","display_name":"Second","role":"unit",)"
                    R"("created_at":"2026-01-01T00:00:00Z","last_active":"2026-01-01T00:00:00Z"})";
  server.add_account(other);
  config::ClientConfig config = config_for(server);
  model::TrackMap tracks;
  model::Track manual;
  manual.id = "MAN-OLD";
  manual.track_type = model::TrackKind::manual;
  manual.source_id = "CLI-0a1b2c";
  tracks.emplace("MAN-OLD", manual);
  make_state(config, tracks);
  ASSERT_TRUE(store::meta_set(*pool_, "account_id", "USR-1").ok());
  ASSERT_TRUE(store::meta_set(*pool_, "last_sync", "2026-03-01T10:00:00+00:00").ok());
  exec_sql(*pool_,
           "INSERT INTO relay_outbox (method, path, content_type, body, created_at) VALUES "
           "('POST', '/api/v1/zones', NULL, x'', '2026-01-01T00:00:00+00:00')");
  state_.client_config->write([](config::ClientConfig& c) {
    c.username = "second";
  });
  start();
  ASSERT_TRUE(online());
  EXPECT_EQ(state_.account_state->get().profile->id, "USR-2");
  EXPECT_EQ(*store::meta_get(*pool_, "account_id"), "USR-2");
  EXPECT_FALSE(state_.track_map->read([](const auto& m) { return m.count("MAN-OLD") > 0; }));
  EXPECT_EQ(*store::meta_get(*pool_, "relay_last_reject"),
            "1 écriture(s) en attente abandonnée(s) : changement de compte");
  // Once: the reset logs its dropped writes once, and the stored account is
  // the new one, so later logins of the same account reset nothing.
  int resets = 0;
  for (const auto& l : logged()) resets += l.find("en attente abandonnée(s) : changement de compte") != std::string::npos;
  EXPECT_EQ(resets, 1);
  // The sync_since that followed asked for everything.
  EXPECT_TRUE(wait_until([&] {
    for (const auto& e : fake_cop::frames_in(server.log()))
      if (e.type == "sync_since") return e.body.find("\"since\":null") != std::string::npos;
    return false;
  }));
}

}  // namespace
}  // namespace brelmor::client::sync
