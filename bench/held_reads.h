// HeldReads: the page's relayed reads kept waiting by a slow server, for the
// benchmarks that measure the other kinds of calls beside them. `count`
// callers of the local relay route, each on a connection of its own, whose
// reads the test COP server holds until the object goes.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "brelmor/client/http/remote_client.h"
#include "fake_cop_server.h"

class HeldReads {
 public:
  HeldReads(brelmor::fake_cop::FakeCopServer& cop, unsigned short port, const std::string& host,
            const std::string& secret, size_t count)
      : cop_(cop) {
    brelmor::fake_cop::Script hold;
    hold.path = "/api/v1/zones";
    hold.nth = 0;
    hold.action = brelmor::fake_cop::Action::hold;
    hold.hold = "held";
    cop_.script(hold);
    const std::string request = "GET /api/v1/zones HTTP/1.1\r\nHost: " + host + "\r\nx-brelmor-token: " + secret +
                                "\r\n\r\n";
    for (size_t i = 0; i < count; ++i) {
      auto& s = *callers_.emplace_back(std::make_unique<boost::asio::ip::tcp::socket>(io_));
      s.connect({boost::asio::ip::make_address("127.0.0.1"), port});
      boost::asio::write(s, boost::asio::buffer(request));
    }
    // Every place of the relayed calls taken; the rest wait for one.
    const size_t places = brelmor::client::http::remote_call_places(brelmor::client::http::RemoteCallKind::relay);
    if (!cop_.wait_held("held", std::min(count, places), std::chrono::seconds(30)))
      std::fprintf(stderr, "held reads: the server never held them all\n");
  }
  ~HeldReads() {
    cop_.clear_scripts();
    cop_.release("held");
  }
  HeldReads(const HeldReads&) = delete;
  HeldReads& operator=(const HeldReads&) = delete;

 private:
  brelmor::fake_cop::FakeCopServer& cop_;
  boost::asio::io_context io_;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> callers_;
};
