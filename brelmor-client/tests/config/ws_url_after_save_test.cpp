/*
 * Runs ws_url_after_save through a table of settings saves and checks the WebSocket address that
 * comes out. A row gives the two addresses held before the save, the two posted and the one
 * expected. The loop turns a row into a held and a posted configuration and compares the result.
 * The first group of rows expects the address to move along with the server, the second expects
 * the posted one back untouched.
 */
#include "brelmor/client/config/ws_url_after_save.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brelmor::client::config {
namespace {

TEST(WsUrlAfterSave, FollowsAMoveOfTheServerOnlyWhenItNamedTheFormerOne) {
  struct Case {
    const char* what;
    std::string server_before, ws_before;
    std::string server_posted, ws_posted;
    std::string ws_after;
  };
  const std::vector<Case> cases{
      {"same host, another port", "http://127.0.0.1:8001", "ws://127.0.0.1:8001/ws",
       "http://127.0.0.1:8002", "ws://127.0.0.1:8001/ws", "ws://127.0.0.1:8002/ws"},
      {"another host", "https://a.example", "wss://a.example/ws",
       "https://b.example:8443/", "wss://a.example/ws", "wss://b.example:8443/ws"},
      {"ports left out and written", "https://a.example:443", "wss://A.EXAMPLE/ws",
       "https://b.example", "wss://A.EXAMPLE/ws", "wss://b.example/ws"},
      {"https to http", "https://a.example", "wss://a.example:443/ws",
       "http://b.example:8080", "wss://a.example:443/ws", "ws://b.example:8080/ws"},
      {"http to https", "http://a.example", "ws://a.example/ws",
       "HTTPS://B.example", "ws://a.example/ws", "wss://B.example/ws"},
      {"path and query kept", "http://10.0.0.1:9000/api", "ws://10.0.0.1:9000/cop/ws?v=2&x=%2F",
       "http://10.0.0.2:9000", "ws://10.0.0.1:9000/cop/ws?v=2&x=%2F", "ws://10.0.0.2:9000/cop/ws?v=2&x=%2F"},
      {"bracketed IPv6", "https://[::1]:8443", "wss://[::1]:8443/ws",
       "https://[fd00::2]", "wss://[::1]:8443/ws", "wss://[fd00::2]/ws"},
      {"no path", "http://a.example", "ws://a.example",
       "http://b.example", "ws://a.example", "ws://b.example"},
      // Kept as posted.
      {"changed by the save", "http://a.example", "ws://a.example/ws",
       "http://b.example", "ws://c.example/ws", "ws://c.example/ws"},
      {"on a third host", "http://a.example", "ws://c.example/ws",
       "http://b.example", "ws://c.example/ws", "ws://c.example/ws"},
      {"same host, another port than the server's", "http://a.example", "ws://a.example:9000/ws",
       "http://b.example", "ws://a.example:9000/ws", "ws://a.example:9000/ws"},
      {"default ports of other schemes", "http://a.example", "wss://a.example/ws",
       "http://b.example", "wss://a.example/ws", "wss://a.example/ws"},
      {"server unchanged", "http://a.example", "ws://a.example/ws",
       "http://a.example", "ws://a.example/ws", "ws://a.example/ws"},
      {"same place written otherwise", "http://a.example", "ws://a.example/ws",
       "http://A.example:80/", "ws://a.example/ws", "ws://a.example/ws"},
      {"bad new server", "http://a.example", "ws://a.example/ws",
       "b.example", "ws://a.example/ws", "ws://a.example/ws"},
      {"new server of another scheme", "http://a.example", "ws://a.example/ws",
       "ftp://b.example", "ws://a.example/ws", "ws://a.example/ws"},
      {"bad former server", "http//a.example", "ws://a.example/ws",
       "http://b.example", "ws://a.example/ws", "ws://a.example/ws"},
      {"bad WebSocket address", "http://a.example", "ws://user@a.example/ws",
       "http://b.example", "ws://user@a.example/ws", "ws://user@a.example/ws"},
      {"not a WebSocket address", "http://a.example", "http://a.example/ws",
       "http://b.example", "http://a.example/ws", "http://a.example/ws"},
  };
  for (const Case& c : cases) {
    ClientConfig held = default_client_config();
    held.server_url = c.server_before;
    held.ws_url = c.ws_before;
    // Copied from the held configuration, so that the two differ in nothing but the addresses of
    // the row.
    ClientConfig posted = held;
    posted.server_url = c.server_posted;
    posted.ws_url = c.ws_posted;
    EXPECT_EQ(ws_url_after_save(held, posted), c.ws_after) << c.what;
  }
}

}  // namespace
}  // namespace brelmor::client::config
