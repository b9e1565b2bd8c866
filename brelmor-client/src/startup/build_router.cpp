#include "brelmor/client/build_router.h"

#include "brelmor/client/handlers/status_handlers.h"
#include "brelmor/client/http/router.h"
#include "brelmor/client/ui/embedded_assets.h"

namespace brelmor::client {

namespace {

namespace beast_http = http::beast_http;

// The file's bytes and its type, nothing else: no cache or other header.
http::Response asset_response(const ui::EmbeddedAsset& asset) {
  http::Response r{beast_http::status::ok, 11};
  r.set(beast_http::field::content_type, asset.content_type);
  r.body().assign(asset.bytes.data(), asset.bytes.size());
  return r;
}

}  // namespace

std::shared_ptr<const http::RouteTable> build_router(AppState state) {
  http::Router<AppState> router;
  for (const ui::EmbeddedAsset& asset : ui::embedded_routes()) {
    const ui::EmbeddedAsset* row = &asset;  // the table lives as long as the program
    router.get(std::string(asset.path), [row](const http::Request&, AppState&) { return asset_response(*row); });
  }

  router.get("/health", handlers::health_handler)
      .get("/api/health", handlers::health_handler)
      .get("/api/sync/status", handlers::sync_status_handler)
      .post("/api/sync/reconnect", handlers::sync_reconnect_handler);

  return std::move(router).bind(std::move(state));
}

}  // namespace brelmor::client
