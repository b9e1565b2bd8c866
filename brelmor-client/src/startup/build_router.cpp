#include "brelmor/client/build_router.h"

#include "brelmor/client/account/account_routes.h"
#include "brelmor/client/handlers/aerodromes.h"
#include "brelmor/client/handlers/infrastructures.h"
#include "brelmor/client/handlers/local_handlers.h"
#include "brelmor/client/handlers/serial_ports.h"
#include "brelmor/client/handlers/status_handlers.h"
#include "brelmor/client/handlers/track_handlers.h"
#include "brelmor/client/http/router.h"
#include "brelmor/client/tiles/tile_routes.h"
#include "brelmor/client/update/app_update.h"
#include "brelmor/client/ui/embedded_assets.h"

namespace brelmor::client {

std::shared_ptr<const http::RouteTable> build_router(AppState state, std::shared_ptr<SecretStore> secrets) {
  http::Router<AppState> router;
  // The table's bytes live as long as the program: they are sent without a copy.
  for (const ui::EmbeddedAsset& asset : ui::embedded_routes())
    router.get_static(std::string(asset.path), http::StaticBody{asset.content_type, asset.bytes});

  using http::BodyRead;
  auto save_config = [secrets](const http::Request& req, AppState& s) {
    return save_config_handler(req, s, secrets.get());
  };
  auto serial_ports = [](const http::Request&, AppState&) { return serial_ports_handler(); };
  auto infrastructures = [](const http::Request&, AppState&) { return infrastructures_handler(); };

  router.get("/health", handlers::health_handler)
      .get("/api/health", handlers::health_handler)
      .get("/api/config", get_config_handler)
      .post("/api/config", save_config, BodyRead::json)
      .get("/api/serial-ports", serial_ports)
      .get("/api/tracks", list_tracks_handler)
      .post("/api/tracks", upsert_track_handler, BodyRead::json)
      .post("/api/tracks/merge", merge_tracks_handler, BodyRead::json)
      .get("/api/tracks/{id}", get_track_handler)
      .del("/api/tracks/{id}", delete_track_handler)
      .get("/api/tracks/{id}/history", track_history_handler)
      .get("/api/infrastructures", infrastructures)
      .get("/api/clients", list_clients_handler)
      .post("/api/clients", upsert_client_handler, BodyRead::json)
      .get("/api/messages", list_messages_handler)
      .post("/api/messages", send_message_handler, BodyRead::json)
      .get("/api/sync/status", handlers::sync_status_handler)
      .post("/api/sync/reconnect", handlers::sync_reconnect_handler)
      .get("/api/v1/tracks", list_tracks_handler)
      .post("/api/v1/tracks", upsert_track_handler, BodyRead::json)
      .post("/api/v1/tracks/merge", merge_tracks_handler, BodyRead::json)
      .get("/api/v1/tracks/{id}", get_track_handler)
      .del("/api/v1/tracks/{id}", delete_track_handler)
      .get("/api/v1/tracks/{id}/history", track_history_handler)
      .get("/api/v1/infrastructures", infrastructures)
      .get_static("/api/v1/aerodromes", http::StaticBody{"application/json", aerodrome_document()})
      .get("/api/v1/clients", list_clients_handler)
      .post("/api/v1/clients", upsert_client_handler, BodyRead::json)
      .get("/api/v1/messages", list_messages_handler)
      .post("/api/v1/messages", send_message_handler, BodyRead::json);

  http::Router<AppState> account_group;
  account_group.get("/api/account", account::account_profile)
      .post("/api/v1/profiles/{id}/avatar", account::upload_avatar, BodyRead::json);
  router.merge(std::move(account_group));
  router.merge(tiles::tile_routes());
  http::Router<AppState> update_group;
  update_group.get("/api/app-update", update::app_update_info).post("/api/app-update/open", update::open_download_page);
  router.merge(std::move(update_group));

  return std::move(router).bind(std::move(state));
}

}  // namespace brelmor::client
