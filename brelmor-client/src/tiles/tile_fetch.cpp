#include "brelmor/client/tiles/tile_fetch.h"

namespace brelmor::client::tiles {

std::string remote_tile_path(std::string_view layer, uint32_t z, uint32_t x, std::string_view y_segment) {
  std::string out = "/api/v1/tiles/" + std::string(layer) + "/" + std::to_string(z) + "/" + std::to_string(x) + "/";
  // The segment was checked (digits, a dot, letters and digits); anything
  // else that could end or split it is encoded all the same.
  static constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char c : y_segment) {
    if (c == '/' || c == '\\' || c == '?' || c == '#' || c == '%' || c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

boost::asio::awaitable<TileFetch> fetch_tile(const AppState& state, std::string_view, uint32_t, uint32_t,
                                             std::string_view) {
  const bool has_session = state.account_state->read([](const AccountState& a) { return a.session.has_value(); });
  if (!has_session) co_return TileFetch{std::nullopt, Error("liaison COP absente")};
  // Until the COP link's HTTP client is in, an open session cannot be used.
  co_return TileFetch{std::nullopt, Error("liaison COP absente")};
}

}  // namespace brelmor::client::tiles
