// How long the link takes to come back on line after the server closes its
// WebSocket: from the close until the link is on line again (the back-off,
// the login, the channels and the WebSocket opening), with nothing else
// under way, while the server holds 64 of the page's relayed reads, and
// while it holds the page's account reads (8 callers: every place of the
// account calls taken, two more waiting). The link's calls have places of
// their own, so the three should be close. The median of several rounds
// each, taken in turns.
//   BENCH relogin_idle_ms <ms> ms
//   BENCH relogin_with_held_reads_ms <ms> ms
//   BENCH relogin_with_held_reads_ratio <x> ratio
//   BENCH relogin_with_held_account_reads_ms <ms> ms
//   BENCH relogin_with_held_account_reads_ratio <x> ratio

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/start_client.h"
#include "bench_client.h"
#include "fake_cop_server.h"
#include "held_reads.h"

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace brelmor::client;
using Clock = std::chrono::steady_clock;

namespace {

bool online(const AppState& state) { return state.sync_status->get().link == LinkState::online; }

// Polls the link state until `want` holds; false after a minute.
template <class Want>
bool until(const AppState& state, Want want) {
  const auto end = Clock::now() + std::chrono::minutes(1);
  while (!want(state)) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Milliseconds from the server's close to the link on line again, with
// `held` of the page's reads held meanwhile. The link's back-off grows with
// every end of a session: a change of settings first brings it back to its
// start, so that every round waits the same.
std::optional<double> one_relogin(brelmor::fake_cop::FakeCopServer& cop, const StartedClient& client, size_t held,
                                  HeldReads::Of of = HeldReads::Of::relayed) {
  const AppState& state = client.state;
  state.config_changed->fire();
  if (!until(state, [](const AppState& s) { return !online(s); }) || !until(state, online)) return std::nullopt;
  std::optional<HeldReads> reads;
  if (held > 0)
    reads.emplace(cop, client.address.port(), endpoint_text(client.address), client.session_secret, held, of);
  const auto start = Clock::now();
  cop.close_websockets();
  if (!until(state, [](const AppState& s) { return !online(s); }) || !until(state, online)) return std::nullopt;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  brelmor::fake_cop::FakeCopServer cop;
  config::ClientConfig config = config::default_client_config();
  config.server_url = cop.base_url() + "/";
  config.ws_url = cop.ws_url();
  config.username = brelmor::fake_cop::default_account().username;
  config.password = brelmor::fake_cop::default_account().password;
  runtime::RuntimePool pool;
  fs::path dir;
  auto started = start_bench_client(pool, "relogin", config, dir);
  if (!started) return 1;

  constexpr int rounds = 5;
  std::vector<double> idle, beside_held, beside_account;
  for (int i = 0; i < rounds; ++i) {
    auto quiet_round = one_relogin(cop, *started, 0);
    auto held_round = one_relogin(cop, *started, 64);
    auto account_round = one_relogin(cop, *started, 8, HeldReads::Of::account);
    if (!quiet_round || !held_round || !account_round) {
      std::fprintf(stderr, "relogin: the link did not come back on line within a minute\n");
      return 1;
    }
    idle.push_back(*quiet_round);
    beside_held.push_back(*held_round);
    beside_account.push_back(*account_round);
  }
  stop_bench_client(pool, dir);
  const double a = median(idle), h = median(beside_held), c = median(beside_account);
  std::printf("BENCH relogin_idle_ms %.1f ms\n", a);
  std::printf("BENCH relogin_with_held_reads_ms %.1f ms\n", h);
  std::printf("BENCH relogin_with_held_reads_ratio %.2f ratio\n", h / a);
  std::printf("BENCH relogin_with_held_account_reads_ms %.1f ms\n", c);
  std::printf("BENCH relogin_with_held_account_reads_ratio %.2f ratio\n", c / a);
  return 0;
}
