// brelmor_headless: the client without its window, for process and browser
// tests. Starts the client on the given settings file, prints the bound
// address ("127.0.0.1:PORT") on a line of its own, and serves until SIGTERM
// or SIGINT. Like the program, it writes "brelmor-session.json" beside the
// settings and removes it when it stops. Credentials are kept in memory, so
// a test run never touches the desktop's keyring.
//
//   brelmor_headless /tmp/x/brelmor-client.json [listen-address]
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/start_client.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s SETTINGS_FILE [ADDRESS:PORT]\n", argv[0]);
    return 2;
  }
  auto endpoint = brelmor::client::parse_listen_address(argc == 3 ? argv[2] : "127.0.0.1:0");
  if (!endpoint) {
    std::fprintf(stderr, "%s\n", endpoint.error().message().c_str());
    return 2;
  }

  // The signals are taken before any thread starts, so that every thread
  // inherits the block and sigwait below is the only one to receive them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  brelmor::client::runtime::RuntimePool pool;
  brelmor::client::StartOptions options;
  options.secrets =
      std::make_shared<brelmor::client::config::SecretStore>(brelmor::client::config::SecretStore::MemoryOnly{});
  auto started = brelmor::client::run_start_client(pool, argv[1], *endpoint, options);
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().message().c_str());
    return 101;
  }
  std::printf("%s\n", brelmor::client::endpoint_text(started->address).c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop_signals, &sig);
  std::error_code rm;
  std::filesystem::remove(started->session_file, rm);
  // The writes left to the background end first; then leave without
  // tearing the running tasks down one by one.
  brelmor::client::runtime::finish_background_jobs(std::chrono::seconds(5));
  std::fflush(stdout);
  std::_Exit(0);
}
