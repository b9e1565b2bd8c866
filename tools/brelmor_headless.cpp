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

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/start_client.h"

namespace asio = boost::asio;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s SETTINGS_FILE [ADDRESS:PORT]\n", argv[0]);
    return 2;
  }
  std::string listen = argc == 3 ? argv[2] : "127.0.0.1:0";
  auto colon = listen.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "adresse d'écoute invalide : %s\n", listen.c_str());
    return 2;
  }
  boost::system::error_code ec;
  std::string host = listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  auto ip = asio::ip::make_address(host, ec);
  if (ec) {
    std::fprintf(stderr, "adresse d'écoute invalide : %s\n", listen.c_str());
    return 2;
  }
  asio::ip::tcp::endpoint endpoint(ip, static_cast<unsigned short>(std::stoi(listen.substr(colon + 1))));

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
  options.secrets = std::make_shared<brelmor::client::SecretStore>(brelmor::client::SecretStore::MemoryOnly{});
  auto started = brelmor::client::run_start_client(pool, argv[1], endpoint, options);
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
  // Leave without tearing the running tasks down one by one.
  std::fflush(stdout);
  std::_Exit(0);
}
