/*
 * Runs tables of literal addresses through three functions. split_address cuts a text into its
 * parts and keeps the letters as written, read_address also holds the scheme against the intended
 * use, and same_host_and_port compares two addresses that have already been split. Refusals are
 * matched by their exact message, so rewording one breaks these tables.
 */
#include "brelmor/client/http/address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brelmor::client::http {
namespace {

TEST(Address, SplitAsWritten) {
  struct Case {
    std::string url;
    std::string split;  // scheme|authority|host|port|rest, or the error
  };
  const std::vector<Case> cases{
      {"https://cop.example", "https|cop.example|cop.example||"},
      {"wss://Cop.Example:8443/ws?v=2#x", "wss|Cop.Example:8443|Cop.Example|8443|/ws?v=2#x"},
      {"ws://[::1]:9000/ws", "ws|[::1]:9000|::1|9000|/ws"},
      {"http://[fe80::1]?q", "http|[fe80::1]|fe80::1||?q"},
      {"http://h:/p", "http|h:|h||/p"},
      {"cop.example", "schéma absent"},
      {"://h", "schéma absent"},
      {"https://user@h", "identifiants dans l'adresse"},
      {"https://[::1", "hôte"},
      {"https://[::1]x", "hôte"},
      {"https:///ws", "hôte absent"},
      {"http:/h/x", "hôte absent"},
      {"h:8443/x", "schéma absent"},
      {"https://h:8o/", "port"},
  };
  for (const Case& c : cases) {
    auto a = split_address(c.url);
    const std::string got =
        a ? a->scheme + "|" + a->authority + "|" + a->host + "|" + a->port + "|" + a->rest : a.error().message();
    EXPECT_EQ(got, c.split) << c.url;
  }
}

// What the program sends to: an address that another reader would take
// some other way (the HTTP library guesses a scheme left out, takes a user
// name) is refused, whatever the use.
TEST(Address, ReadForSending) {
  struct Case {
    std::string url;
    std::string http;  // "ok" or the error
    std::string websocket;
  };
  const std::vector<Case> cases{
      {"https://cop.example:8443/base", "ok", "schéma autre que ws ou wss"},
      {"HTTP://127.0.0.1:8080", "ok", "schéma autre que ws ou wss"},
      {"wss://cop.example/ws", "schéma autre que http ou https", "ok"},
      {"ws://[::1]:9000/ws", "schéma autre que http ou https", "ok"},
      // The link has always taken ws and wss in lower case only.
      {"WSS://cop.example/ws", "schéma autre que http ou https", "schéma autre que ws ou wss"},
      {"cop2.exemple.fr:8443", "schéma absent", "schéma absent"},
      {"127.0.0.1:8443/api", "schéma absent", "schéma absent"},
      {"http://user:pw@cop.example", "identifiants dans l'adresse", "identifiants dans l'adresse"},
      {"http:/cop.example", "hôte absent", "hôte absent"},
      {"http:///cop.example", "hôte absent", "hôte absent"},
      {"ftp://cop.example", "schéma autre que http ou https", "schéma autre que ws ou wss"},
      {"", "schéma absent", "schéma absent"},
  };
  for (const Case& c : cases) {
    auto as_http = read_address(c.url, AddressUse::http);
    auto as_ws = read_address(c.url, AddressUse::websocket);
    EXPECT_EQ(as_http ? "ok" : as_http.error().message(), c.http) << c.url;
    EXPECT_EQ(as_ws ? "ok" : as_ws.error().message(), c.websocket) << c.url;
  }
}

TEST(Address, SameHostAndPort) {
  struct Case {
    std::string a, b;
    bool same;
  };
  // A port left out counts as 443 for https and wss, 80 for http and ws, so http and wss on one
  // host differ. Ports compare as numbers, 08080 being 8080, and hosts without regard to case.
  const std::vector<Case> cases{
      {"https://cop.example", "wss://COP.example:443/ws", true},
      {"http://cop.example", "ws://cop.example:80", true},
      {"http://cop.example", "wss://cop.example", false},
      {"http://127.0.0.1:8080", "ws://127.0.0.1:08080/ws", true},
      {"http://127.0.0.1:8080", "ws://127.0.0.1:8081/ws", false},
      {"https://[::1]", "wss://[::1]:443", true},
      {"https://[::1]", "wss://[::2]", false},
      {"ftp://h", "ftp://h", false},  // no port known for either
  };
  for (const Case& c : cases) {
    auto a = split_address(c.a);
    auto b = split_address(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(same_host_and_port(*a, *b), c.same) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace brelmor::client::http
