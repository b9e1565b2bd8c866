// The Brelmor program: the desktop shell around the client start-up.
//
// The runtime's threads and everything the start-up launches live until the
// process ends; closing the window ends the process without tearing them
// down, so the pool is made once and never destroyed.
#include <chrono>
#include <string>

#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/start_client.h"
#include "shell.h"

namespace {

brelmor::shell::StartResult start(const std::string& config_path, const std::string& listen_address) {
  auto endpoint = brelmor::client::parse_listen_address(listen_address);
  if (!endpoint) return brelmor::Unexpected{endpoint.error().message()};

  auto* pool = new brelmor::client::runtime::RuntimePool();  // lives until the process ends
  auto started = brelmor::client::run_start_client(*pool, config_path, *endpoint);
  if (!started) return brelmor::Unexpected{started.error().message()};
  return brelmor::shell::StartedClient{brelmor::client::endpoint_text(started->address), started->session_secret,
                                       [] { brelmor::client::runtime::finish_background_jobs(std::chrono::seconds(5)); }};
}

}  // namespace

int main() { brelmor::shell::run_program(start); }
