// HeldReads: the page's reads kept waiting by a slow server, for the
// benchmarks that measure the other kinds of calls beside them. `count`
// callers of a local route, each on a connection of its own, whose calls to
// the server the test COP server holds until the object goes: the page's
// relayed zone reads, or its account reads (the server holding their chat
// channels read; only as many as the account calls have places, so that the
// link's own channel read after a login still goes through).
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
  enum class Of { relayed, account };

  HeldReads(brelmor::fake_cop::FakeCopServer& cop, unsigned short port, const std::string& host,
            const std::string& secret, size_t count, Of of = Of::relayed)
      : cop_(cop) {
    using brelmor::client::http::RemoteCallKind;
    const bool account = of == Of::account;
    const size_t places = brelmor::client::http::remote_call_places(account ? RemoteCallKind::account
                                                                            : RemoteCallKind::relay);
    brelmor::fake_cop::Script hold;
    hold.path = account ? "/api/v1/chat/channels" : "/api/v1/zones";
    hold.action = brelmor::fake_cop::Action::hold;
    hold.hold = "held";
    // Each script holds the first request it sees that no script before it
    // took: as many scripts, as many requests held.
    hold.nth = account ? 1 : 0;
    for (size_t i = 0; i < (account ? places : 1); ++i) cop_.script(hold);
    const std::string request = "GET " + std::string(account ? "/api/account" : "/api/v1/zones") +
                                " HTTP/1.1\r\nHost: " + host + "\r\nx-brelmor-token: " + secret + "\r\n\r\n";
    for (size_t i = 0; i < count; ++i) {
      auto& s = *callers_.emplace_back(std::make_unique<boost::asio::ip::tcp::socket>(io_));
      s.connect({boost::asio::ip::make_address("127.0.0.1"), port});
      boost::asio::write(s, boost::asio::buffer(request));
    }
    // Every place of their kind taken; the rest wait for one.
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
