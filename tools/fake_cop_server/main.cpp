// fake_cop_server: the test COP server as a process, for the process and
// browser tests. Prints one JSON line with its addresses, then serves until
// SIGTERM or SIGINT.
//
//   fake_cop_server [--tls-cert FILE --tls-key FILE [--tls12-only]] [--port N] [--server-version V]
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "fake_cop_server.h"

int main(int argc, char** argv) {
  using namespace brelmor::fake_cop;
  Options options;
  options.control = true;
  TlsSetup tls;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--tls-cert" && i + 1 < argc) {
      tls.cert_file = argv[++i];
    } else if (a == "--tls-key" && i + 1 < argc) {
      tls.key_file = argv[++i];
    } else if (a == "--tls12-only") {
      tls.tls12_only = true;
    } else if (a == "--port" && i + 1 < argc) {
      options.port = static_cast<unsigned short>(std::stoul(argv[++i]));
    } else if (a == "--server-version" && i + 1 < argc) {
      options.server_version = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--tls-cert FILE --tls-key FILE [--tls12-only]] [--port N] [--server-version V]\n",
                   argv[0]);
      return 2;
    }
  }
  if (!tls.cert_file.empty()) options.tls = tls;

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the server's threads inherit it

  FakeCopServer server(options);
  std::printf("{\"url\":\"%s\",\"ws_url\":\"%s\",\"trap\":\"%s\",\"control\":\"http://127.0.0.1:%u\"}\n",
              server.base_url().c_str(), server.ws_url().c_str(), server.trap_url().c_str(),
              static_cast<unsigned>(server.control_port()));
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
