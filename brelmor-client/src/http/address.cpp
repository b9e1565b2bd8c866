/*
 * Splits web addresses into scheme, authority, host, port and remainder, and compares where two of
 * them lead. Reading an address splits it first and then checks the scheme against the intended
 * use. The comparison fills in the scheme's default port, so an address with an explicit port can
 * match one without. Errors name the part at fault and do not repeat the address.
 */
#include "brelmor/client/http/address.h"

#include <boost/beast/core/string.hpp>

namespace brelmor::client::http {

namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// "http:/host": a scheme, then a path where the host should stand.
bool scheme_without_host(std::string_view url) {
  // For "http:/host" the colon is at 4 and a slash follows, so the host is reported missing. In
  // "localhost:8080" a digit follows the colon, so the scheme is reported missing instead.
  const size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos || url.substr(colon + 1, 1) != "/") return false;
  for (char c : url.substr(0, colon))
    if (!is_scheme_char(c)) return false;
  return true;
}

}  // namespace

Expected<Address, Error> split_address(std::string_view url) {
  const size_t separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0)
    return Unexpected{Error(scheme_without_host(url) ? "hôte absent" : "schéma absent")};
  Address a;
  a.scheme = std::string(url.substr(0, separator));
  url.remove_prefix(separator + 3);
  // The authority ends at the first slash, question mark or hash; with none of these it runs to
  // the end and rest stays empty.
  const size_t end = url.find_first_of("/?#");
  const std::string_view authority = url.substr(0, end);
  if (end != std::string_view::npos) a.rest = std::string(url.substr(end));
  // Only the authority is searched, so an at sign in the path or query is accepted.
  if (authority.find('@') != std::string_view::npos) return Unexpected{Error("identifiants dans l'adresse")};
  a.authority = std::string(authority);
  std::string_view port;
  // Brackets enclose an IPv6 host, whose own colons must not be taken for the port separator.
  // "[::1]:80" gives host "::1", without brackets, and port "80".
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return Unexpected{Error("hôte")};
    a.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Unexpected{Error("hôte")};
      port = after.substr(1);
    }
  } else {
    const size_t colon = authority.rfind(':');
    a.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (a.host.empty()) return Unexpected{Error("hôte absent")};
  // An empty port passes, as in "host:", and later counts as no port. Digits are kept as text,
  // leading zeros included.
  for (char c : port)
    if (c < '0' || c > '9') return Unexpected{Error("port")};
  a.port = std::string(port);
  return a;
}

Expected<Address, Error> read_address(std::string_view url, AddressUse use) {
  auto address = split_address(url);
  if (!address) return address;
  using boost::beast::iequals;
  const std::string& scheme = address->scheme;
  // The http schemes match in any letter case, while the web socket schemes below must be in lower
  // case.
  if (use == AddressUse::http && !iequals(scheme, "http") && !iequals(scheme, "https"))
    return Unexpected{Error("schéma autre que http ou https")};
  if (use == AddressUse::websocket && scheme != "ws" && scheme != "wss")
    return Unexpected{Error("schéma autre que ws ou wss")};
  return address;
}

std::string_view default_port(std::string_view scheme) {
  using boost::beast::iequals;
  if (iequals(scheme, "https") || iequals(scheme, "wss")) return "443";
  if (iequals(scheme, "http") || iequals(scheme, "ws")) return "80";
  // An unknown scheme has no default, which same_host_and_port treats as no match.
  return {};
}

namespace {

// The port an address reaches, without leading zeros ("" when neither the
// address nor its scheme gives one).
std::string_view port_reached(const Address& a) {
  // The view may point into the address, so it must not outlive it. The loop below keeps one
  // digit: "080" becomes "80" and "000" becomes "0".
  std::string_view port = a.port.empty() ? default_port(a.scheme) : std::string_view(a.port);
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  return port;
}

}  // namespace

bool same_host_and_port(const Address& a, const Address& b) {
  const std::string_view port = port_reached(a);
  return boost::beast::iequals(a.host, b.host) && !port.empty() && port == port_reached(b);
}

}  // namespace brelmor::client::http
