// Feeds arbitrary header values and paths to the local server's guard and
// route lookup: neither may crash, and an admitted request must carry the
// secret.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "brelmor/client/http/guard.h"
#include "brelmor/client/http/path.h"
#include "brelmor/client/http/route_table.h"
#include "brelmor/core/utf8.h"

namespace {

using namespace brelmor::client::http;

const RouteTable& table() {
  static const RouteTable t = [] {
    RouteTable r;
    Handler none;
    for (const char* p : {"/", "/api/tracks", "/api/tracks/merge", "/api/tracks/{id}", "/api/tracks/{id}/history",
                          "/api/v1/tiles/{layer}/{z}/{x}/{y}", "/api/v1/zones", "/api/v1/zones/{*rest}"}) {
      r.add(p, MethodRoute{"GET", BodyRead::none, none}, kDefaultBodyLimit);
    }
    return r;
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  // Split the input into host, origin, token and path at NUL bytes.
  std::string_view parts[4];
  std::string_view rest = in;
  for (auto& p : parts) {
    const auto cut = rest.find('\0');
    p = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
  }
  boost::beast::http::fields f;
  try {
    if (!parts[0].empty()) f.insert("Host", parts[0]);
    if (!parts[1].empty()) f.insert("Origin", parts[1]);
    if (!parts[2].empty()) f.insert("Cookie", parts[2]);
  } catch (const std::exception&) {
    return 0;  // a value the header parser would never have produced
  }
  const auto verdict = local_only_guard(f, "s3cr3t");
  if (verdict == GuardVerdict::admitted && parts[2].find("brelmor_session") == std::string_view::npos) __builtin_trap();
  (void)guard_refusal(verdict);

  const auto found = table().lookup("GET", parts[3]);
  for (const auto& p : found.params) {
    if (!brelmor::is_valid_utf8(p.value)) __builtin_trap();
  }
  (void)percent_decode(parts[3]);
  return 0;
}
