#include "brelmor/client/tiles/tile_fetch.h"

#include "brelmor/client/account/current_session.h"
#include "brelmor/client/http/path.h"
#include "brelmor/client/http/remote_client.h"

namespace brelmor::client::tiles {

std::string remote_tile_path(std::string_view layer, uint32_t z, uint32_t x, std::string_view y_segment) {
  std::string out = "/api/v1/tiles/" + std::string(layer) + "/" + std::to_string(z) + "/" + std::to_string(x) + "/";
  // The segment was checked (digits, a dot, letters and digits): it goes
  // out as it came, as one segment.
  out += http::percent_encode(y_segment);
  return out;
}

boost::asio::awaitable<TileFetch> fetch_tile(const AppState& state, std::string_view layer, uint32_t z, uint32_t x,
                                             std::string_view y_segment, int caller_socket) {
  const std::optional<AccountSession> session = account::current_session(state);
  if (!session || !session->http) co_return Unexpected{Error("liaison COP absente")};
  http::RemoteRequest request =
      account::session_request(*session, "GET", remote_tile_path(layer, z, x, y_segment), http::kTileAnswerLimit);
  request.kind = http::RemoteCallKind::tiles;
  request.caller.socket = caller_socket;
  auto answer = co_await session->http->send(std::move(request));
  if (!answer) co_return Unexpected{std::move(answer.error().error)};
  // Only a 200 is a tile; any other answer, 2xx and 3xx included, is none.
  if (answer->status != 200) co_return std::optional<std::string>();
  co_return std::optional<std::string>(std::move(answer->body));
}

}  // namespace brelmor::client::tiles
