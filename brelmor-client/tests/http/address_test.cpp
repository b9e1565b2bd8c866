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
      {"https://h:8o/", "port"},
  };
  for (const Case& c : cases) {
    auto a = split_address(c.url);
    const std::string got =
        a ? a->scheme + "|" + a->authority + "|" + a->host + "|" + a->port + "|" + a->rest : a.error().message();
    EXPECT_EQ(got, c.split) << c.url;
  }
}

TEST(Address, SameHostAndPort) {
  struct Case {
    std::string a, b;
    bool same;
  };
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
