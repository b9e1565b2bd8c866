// The Brelmor program: the desktop shell around the client start-up.
//
// The runtime's threads and everything the start-up launches live until the
// process ends; closing the window ends the process without tearing them
// down, so the pool is made once and never destroyed.
#include <string>

#include <boost/asio/ip/address.hpp>

#include "brelmor/client/runtime/runtime_pool.h"
#include "brelmor/client/start_client.h"
#include "shell.h"

namespace {

namespace asio = boost::asio;

brelmor::shell::StartResult start(const std::string& config_path, const std::string& listen_address) {
  auto colon = listen_address.rfind(':');
  boost::system::error_code ec;
  std::string host = colon == std::string::npos ? listen_address : listen_address.substr(0, colon);
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  auto ip = asio::ip::make_address(host, ec);
  unsigned long port = 0;
  if (!ec && colon != std::string::npos) {
    try {
      port = std::stoul(listen_address.substr(colon + 1));
    } catch (const std::exception&) {
      port = 65536;
    }
  }
  if (ec || colon == std::string::npos || port > 65535)
    return brelmor::Unexpected{std::string("invalid socket address syntax")};

  auto* pool = new brelmor::client::runtime::RuntimePool();  // lives until the process ends
  auto started = brelmor::client::run_start_client(*pool,
      config_path, asio::ip::tcp::endpoint(ip, static_cast<unsigned short>(port)));
  if (!started) return brelmor::Unexpected{started.error().message()};
  return brelmor::shell::StartedClient{brelmor::client::endpoint_text(started->address), started->session_secret};
}

}  // namespace

int main() { brelmor::shell::run_program(start); }
