#include "brelmor/client/build_router.h"

#include "brelmor/client/handlers/status_handlers.h"
#include "brelmor/client/http/router.h"
#include "brelmor/client/ui/embedded_assets.h"

namespace brelmor::client {

std::shared_ptr<const http::RouteTable> build_router(AppState state) {
  http::Router<AppState> router;
  // The table's bytes live as long as the program: they are sent without a copy.
  for (const ui::EmbeddedAsset& asset : ui::embedded_routes())
    router.get_static(std::string(asset.path), http::StaticBody{asset.content_type, asset.bytes});

  router.get("/health", handlers::health_handler)
      .get("/api/health", handlers::health_handler)
      .get("/api/sync/status", handlers::sync_status_handler)
      .post("/api/sync/reconnect", handlers::sync_reconnect_handler);

  return std::move(router).bind(std::move(state));
}

}  // namespace brelmor::client
