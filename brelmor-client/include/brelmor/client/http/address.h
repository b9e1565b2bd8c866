// Address: an absolute address of the COP server (its HTTP base, its
// WebSocket), split as this program reads one: the scheme, the host and the
// port, and the rest as written.
#pragma once

#include <string>
#include <string_view>

#include "brelmor/client/error.h"
#include "brelmor/core/result.h"

namespace brelmor::client::http {

struct Address {
  std::string scheme;     // as written before "://"
  std::string authority;  // the host and port as written ("[::1]:8443", "cop.example")
  std::string host;       // without the brackets of an IPv6 literal
  std::string port;       // as written, empty when left out
  std::string rest;       // from the first "/", "?" or "#" after the authority ("" when none)
};

// Splits `url` after "://" and at the first "/", "?" or "#" that follows.
// The error names the part at fault, in French, for a caller to put after
// its own words: "schéma absent", "identifiants dans l'adresse", "hôte",
// "hôte absent" or "port".
Expected<Address, Error> split_address(std::string_view url);

// What an address of the COP server is for.
enum class AddressUse { http, websocket };

// `url` read as an address the program sends to: it splits, and its scheme
// is http or https in any case, or for the WebSocket ws or wss written in
// lower case, as the link has always read them. Every call
// to the COP server goes to an address read so, never to one that another
// reader (the HTTP library's, which guesses a scheme left out) would take.
// The error is split_address's, or "schéma autre que http ou https" ("…ws
// ou wss").
Expected<Address, Error> read_address(std::string_view url, AddressUse use);

// The port a scheme stands for when its address leaves the port out: "443"
// for https and wss, "80" for http and ws (in any case), else "".
std::string_view default_port(std::string_view scheme);

// Whether two addresses reach the same host and port: host names compared
// without regard to case, a port left out read as its scheme's own.
bool same_host_and_port(const Address& a, const Address& b);

}  // namespace brelmor::client::http
