/*
 * Answers a request for one map tile, from the disk cache if possible and from the remote server
 * otherwise. The path is checked before any disk or network work, and a fetched tile is stored
 * before it is returned. File work goes through run_blocking to keep it off the coroutine's own
 * thread. A tile that cannot be fetched gives an empty 204, while a failed store is only logged.
 */
#include "brelmor/client/tiles/map_tile.h"

#include "brelmor/client/http/rejections.h"
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/tiles/tile_cache.h"
#include "brelmor/client/tiles/tile_fetch.h"
#include "brelmor/core/log.h"

namespace brelmor::client::tiles {

namespace {

constexpr std::string_view kLogTarget = "brelmor_client::tiles";

using http::beast_http::status;

}  // namespace

boost::asio::awaitable<http::Response> map_tile(http::Request req, AppState state) {
  const std::string layer = *req.param("layer");
  const std::string& y_segment = *req.param("y");
  // The path's own numbers first: a `z` or `x` that is no number is the
  // request's fault (400), unlike a tile that does not exist (404).
  const auto z = parse_u32(*req.param("z"));
  if (!z) co_return http::path_number_rejection("z", *req.param("z"));
  const auto x = parse_u32(*req.param("x"));
  if (!x) co_return http::path_number_rejection("x", *req.param("x"));
  const auto y = tile_y_number(y_segment);
  // No path means a bad `y`, an unknown layer or numbers outside the zoom's grid: all give the
  // same 404.
  const auto path = y ? tile_cache_path(state.data_dir, layer, *z, *x, *y) : std::nullopt;
  if (!path) co_return http::text_response(status::not_found, std::string(kUnknownTile));

  auto cached = co_await runtime::run_blocking([&] {
    auto bytes = read_cached_tile(*path);
    // Marks the tile as recently used, since the purge deletes the oldest modification times
    // first.
    if (bytes) touch_file(*path);
    return bytes;
  });
  if (cached) co_return tile_response(std::move(*cached));

  // The segment goes out with its suffix, but the cache path holds only the number: "5.png" and
  // "5" share one file.
  TileFetch fetched = co_await fetch_tile(state, layer, *z, *x, y_segment, req.caller_socket);
  if (!fetched) {
    log::warn(kLogTarget, "Tuile " + layer + "/" + std::to_string(*z) + "/" + std::to_string(*x) + "/" + y_segment +
                              " indisponible : " + fetched.error().full());
    co_return http::empty_response(status::no_content);
  }
  // A refusal, or a 200 without bytes: nothing to keep or show.
  if (!*fetched || (*fetched)->empty()) co_return http::empty_response(status::no_content);

  std::string bytes = std::move(**fetched);
  Status stored = co_await runtime::run_blocking([&] { return store_cached_tile(*path, bytes); });
  if (!stored.ok())
    log::warn(kLogTarget, "Tuile non conservée (" + path->string() + ") : " + stored.error().full());
  co_return tile_response(std::move(bytes));
}

}  // namespace brelmor::client::tiles
