#include "brelmor/client/sync/sync_supervisor.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "brelmor/client/runtime/session.h"
#include "brelmor/client/sync/set_sync_status.h"
#include "runtime/test_support.h"
#include "sync/link_fixture.h"

namespace brelmor::client::sync {
namespace {

namespace asio = boost::asio;
using runtime::testing::sleep_for;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

// What the n-th session does.
enum class Plays {
  refuse,      // fails at once
  connect,     // stays connecting until dropped
  online,      // goes online, then stays until dropped
  online_err,  // goes online, the server reports an error, stays until dropped
  throw_error  // throws instead of returning its error
};

const Error kRefused = Error("Connexion refusée").context("Connexion au serveur impossible");
const std::string kRefusedText = "Connexion au serveur impossible: Connexion refusée";

// Sessions run on the real runtime, by a plan; they count how they ended.
struct Script {
  std::vector<Plays> plan;
  Plays otherwise = Plays::refuse;
  std::vector<config::ClientConfig> configs;  // the settings each session was given
  int dropped = 0;
  size_t started() const { return configs.size(); }
};

struct DropMark {
  Script& script;
  bool ended = false;
  ~DropMark() {
    if (!ended) ++script.dropped;
  }
};

asio::awaitable<Error> scripted_session(std::shared_ptr<Script> script, AppState state, config::ClientConfig config) {
  const size_t n = script->started();
  script->configs.push_back(config);
  const Plays plays = n < script->plan.size() ? script->plan[n] : script->otherwise;
  DropMark mark{*script};
  if (plays == Plays::refuse) {
    mark.ended = true;
    co_return kRefused;
  }
  if (plays == Plays::throw_error) {
    mark.ended = true;
    throw std::runtime_error("panne imprévue");
  }
  if (plays == Plays::online || plays == Plays::online_err) co_await set_sync_status(state, LinkState::online);
  if (plays == Plays::online_err)
    state.sync_status->write([](SyncStatus& s) { s.last_error = "E42: serveur saturé"; });
  co_await sleep_for(std::chrono::duration_cast<milliseconds>(hours(1)));
  mark.ended = true;
  co_return Error("fin inattendue");
}

// The back-off waits asked for. A short wait lasts a millisecond per second
// asked; a held one lasts an hour, so only a signal can end it.
struct Waits {
  std::vector<seconds> asked;
  bool held = false;
};

class SyncSupervisor : public testing::LinkFixture {
 protected:
  void TearDown() override {
    if (task_) {
      task_->cancel();
      EXPECT_TRUE(run_until([&] { return task_->is_finished(); }));
    }
    LinkFixture::TearDown();
  }

  void start() {
    auto script = script_;
    auto waits = waits_;
    SyncSession session = [script](AppState st, config::ClientConfig c) {
      return scripted_session(script, std::move(st), std::move(c));
    };
    BackoffWait wait = [waits](seconds delay) -> asio::awaitable<void> {
      waits->asked.push_back(delay);
      if (waits->held)
        co_await sleep_for(std::chrono::duration_cast<milliseconds>(hours(1)));
      else
        co_await sleep_for(milliseconds(delay.count()));
    };
    AppState state = clone_app_state(state_);
    task_ = runtime::spawn_session(ctx_.get_executor(), [state, session, wait] {
      return run_sync_supervisor(state, session, wait);
    });
  }

  SyncStatus status() const { return state_.sync_status->get(); }
  void change_settings(bool offline_mode) {
    state_.client_config->write([&](config::ClientConfig& c) { c.offline_mode = offline_mode; });
    state_.config_changed->fire();
  }

  std::shared_ptr<Script> script_ = std::make_shared<Script>();
  std::shared_ptr<Waits> waits_ = std::make_shared<Waits>();
  std::shared_ptr<runtime::Session> task_;
};

TEST(SyncBackoff, DoublesUpToThirtySecondsExactly) {
  const std::pair<int, int> cases[] = {{1, 2}, {2, 4}, {8, 16}, {15, 30}, {16, 30}, {30, 30}};
  for (const auto& [from, to] : cases) EXPECT_EQ(next_sync_backoff(seconds(from)), seconds(to)) << from;
}

TEST_F(SyncSupervisor, RefusedSessionsAreLoggedShownAndRetriedWithGrowingDelays) {
  start();
  ASSERT_TRUE(run_until([&] { return waits_->asked.size() >= 8; }));
  const std::vector<seconds> want{seconds(1), seconds(2), seconds(4), seconds(8),
                                  seconds(16), seconds(30), seconds(30), seconds(30)};
  EXPECT_EQ(std::vector<seconds>(waits_->asked.begin(), waits_->asked.begin() + 8), want);
  // Each wait came after a failed session, and each failure gave one warning.
  EXPECT_GE(script_->started(), waits_->asked.size());
  std::vector<std::string> warnings;
  for (const std::string& line : logged())
    if (line.find("brelmor_client::sync") != std::string::npos) warnings.push_back(line);
  EXPECT_GE(warnings.size(), waits_->asked.size());
  for (const std::string& line : warnings) {
    EXPECT_NE(line.find(" WARN "), std::string::npos) << line;
    EXPECT_NE(line.find("brelmor_client::sync: Liaison COP interrompue : " + kRefusedText + "\n"), std::string::npos)
        << line;
  }
  // Offline with the error, or connecting again with the error still shown.
  const SyncStatus s = status();
  EXPECT_TRUE(s.link == LinkState::offline || s.link == LinkState::connecting) << static_cast<int>(s.link);
  EXPECT_EQ(s.last_error, kRefusedText);
}

TEST_F(SyncSupervisor, ReconnectEndsTheWaitAtOnceAndNeverResetsTheDelay) {
  waits_->held = true;
  start();
  for (size_t i = 1; i <= 5; ++i) {
    ASSERT_TRUE(run_until([&] { return waits_->asked.size() == i; })) << i;
    run_a_little();
    // A held wait: no new session until the request.
    EXPECT_EQ(script_->started(), i);
    EXPECT_EQ(status().link, LinkState::offline);
    EXPECT_EQ(status().last_error, kRefusedText);
    state_.reconnect_notify->fire();
  }
  ASSERT_TRUE(run_until([&] { return waits_->asked.size() == 6; }));
  EXPECT_EQ(waits_->asked,
            (std::vector<seconds>{seconds(1), seconds(2), seconds(4), seconds(8), seconds(16), seconds(30)}));
}

TEST_F(SyncSupervisor, SettingsChangeDuringTheWaitEndsItWithTheNewSettingsAndDoubles) {
  waits_->held = true;
  start();
  ASSERT_TRUE(run_until([&] { return waits_->asked.size() == 1; }));
  state_.client_config->write([](config::ClientConfig& c) { c.callsign = "VEDETTE-2"; });
  state_.config_changed->fire();
  ASSERT_TRUE(run_until([&] { return waits_->asked.size() == 2; }));
  EXPECT_EQ(waits_->asked, (std::vector<seconds>{seconds(1), seconds(2)}));
  ASSERT_EQ(script_->started(), 2u);
  EXPECT_EQ(script_->configs[1].callsign, "VEDETTE-2");
}

// A reconnect request and a settings change that come together while the
// supervisor waits out its delay: one of the two ends the wait, and the one
// that lost, having taken its signal, is not lost with the race. The new
// settings are used at once either way; a reconnect that lost ends the next
// delay at once, and a change that lost restarts the delays at one second.
// The two are fired in both orders, and the rounds go on until each has won.
TEST_F(SyncSupervisor, AReconnectAndASettingsChangeThatComeTogetherAreBothTaken) {
  bool change_won = false;
  bool reconnect_won = false;
  for (int round = 0; round < 20 && !(change_won && reconnect_won); ++round) {
    if (task_) {
      task_->cancel();
      ASSERT_TRUE(run_until([&] { return task_->is_finished(); }));
    }
    script_ = std::make_shared<Script>();
    waits_ = std::make_shared<Waits>();
    waits_->held = true;
    start();
    ASSERT_TRUE(run_until([&] { return waits_->asked.size() == 1; })) << round;

    const std::string callsign = "VEDETTE-" + std::to_string(round);
    auto change = [&] {
      state_.client_config->write([&](config::ClientConfig& c) { c.callsign = callsign; });
      state_.config_changed->fire();
    };
    if (round % 2 == 0) {
      state_.reconnect_notify->fire();
      change();
    } else {
      change();
      state_.reconnect_notify->fire();
    }
    ASSERT_TRUE(run_until([&] { return waits_->asked.size() >= 2; })) << round;
    ASSERT_GE(script_->started(), 2u) << round;
    EXPECT_EQ(script_->configs[1].callsign, callsign) << round;

    if (waits_->asked[1] == seconds(2)) {
      // The change won; the reconnect given back ends the second delay.
      change_won = true;
      ASSERT_TRUE(run_until([&] { return waits_->asked.size() == 3; })) << round << ": the reconnect was lost";
      EXPECT_EQ(waits_->asked, (std::vector<seconds>{seconds(1), seconds(2), seconds(4)})) << round;
      EXPECT_EQ(script_->started(), 3u) << round;
    } else {
      // The reconnect won; the change given back restarts the delays.
      reconnect_won = true;
      EXPECT_EQ(waits_->asked, (std::vector<seconds>{seconds(1), seconds(1)})) << round;
      run_a_little();
      EXPECT_EQ(script_->started(), 2u) << round;
    }
    EXPECT_FALSE(state_.reconnect_notify->pending()) << round;
    EXPECT_EQ(script_->configs.back().callsign, callsign) << round;
  }
  EXPECT_TRUE(change_won);
  EXPECT_TRUE(reconnect_won);
}

TEST_F(SyncSupervisor, SettingsChangeDropsARunningSessionAndResetsTheDelay) {
  waits_->held = true;
  script_->plan = {Plays::refuse, Plays::refuse, Plays::refuse, Plays::online, Plays::connect};
  start();
  for (size_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(run_until([&] { return waits_->asked.size() == i; })) << i;
    state_.reconnect_notify->fire();
  }
  // The fourth session goes online: the error is cleared.
  ASSERT_TRUE(run_until([&] { return status().link == LinkState::online; }));
  EXPECT_EQ(status().last_error, std::nullopt);

  // Dropped while online.
  state_.config_changed->fire();
  ASSERT_TRUE(run_until([&] { return script_->started() == 5; }));
  EXPECT_EQ(script_->dropped, 1);
  run_a_little();
  EXPECT_EQ(status().link, LinkState::connecting);

  // Dropped while still connecting; the next failure waits 1 s again.
  state_.config_changed->fire();
  ASSERT_TRUE(run_until([&] { return waits_->asked.size() == 4; }));
  EXPECT_EQ(script_->dropped, 2);
  EXPECT_EQ(script_->started(), 6u);
  EXPECT_EQ(waits_->asked, (std::vector<seconds>{seconds(1), seconds(2), seconds(4), seconds(1)}));
  EXPECT_EQ(status().link, LinkState::offline);
}

TEST_F(SyncSupervisor, OfflineModeShowsDisabledAndKeepsAReconnectPending) {
  waits_->held = true;
  script_->plan = {Plays::refuse, Plays::connect};
  state_.client_config->write([](config::ClientConfig& c) { c.offline_mode = true; });
  state_.sync_status->write([](SyncStatus& s) { s.last_error = "ancienne erreur"; });
  start();
  ASSERT_TRUE(run_until([&] { return status().link == LinkState::disabled; }));
  state_.reconnect_notify->fire();
  run_a_little();
  // Nothing tried, nothing visible; the request waits.
  EXPECT_EQ(script_->started(), 0u);
  EXPECT_TRUE(waits_->asked.empty());
  EXPECT_EQ(status().link, LinkState::disabled);
  EXPECT_EQ(status().last_error, "ancienne erreur");
  EXPECT_TRUE(state_.reconnect_notify->pending());

  // Offline mode off: the first failure's wait ends at once on that request.
  change_settings(false);
  ASSERT_TRUE(run_until([&] { return script_->started() == 2; }));
  EXPECT_EQ(waits_->asked, std::vector<seconds>{seconds(1)});
  EXPECT_FALSE(state_.reconnect_notify->pending());
  run_a_little();
  // Connecting again, the previous failure still shown.
  EXPECT_EQ(status().link, LinkState::connecting);
  EXPECT_EQ(status().last_error, kRefusedText);
}

TEST_F(SyncSupervisor, OfflineModeTurnedOnDropsTheOnlineSessionAndKeepsTheError) {
  script_->plan = {Plays::online_err};
  start();
  ASSERT_TRUE(run_until([&] { return status().last_error.has_value(); }));
  EXPECT_EQ(status().link, LinkState::online);
  change_settings(true);
  ASSERT_TRUE(run_until([&] { return status().link == LinkState::disabled; }));
  EXPECT_EQ(script_->dropped, 1);
  EXPECT_EQ(status().last_error, "E42: serveur saturé");
  run_a_little();
  EXPECT_EQ(script_->started(), 1u);
  EXPECT_EQ(status().link, LinkState::disabled);
}

TEST_F(SyncSupervisor, ASessionThatThrowsIsAFailureLikeAnyOther) {
  script_->plan = {Plays::throw_error};
  start();
  ASSERT_TRUE(run_until([&] { return script_->started() >= 2; }));
  EXPECT_EQ(waits_->asked.front(), seconds(1));
  bool seen = false;
  for (const std::string& line : logged())
    seen = seen || line.find("Liaison COP interrompue : panne imprévue") != std::string::npos;
  EXPECT_TRUE(seen);
  EXPECT_FALSE(task_->is_finished());
}

}  // namespace
}  // namespace brelmor::client::sync
