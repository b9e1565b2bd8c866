/*
 * Assembles the client's HTTP route table and returns it read-only. Embedded pages and local
 * handlers go straight onto the main router, while the relayed, account and update routes are
 * built on routers of their own and merged in beside the tile routes. Handlers receive the state
 * given to bind, which comes last because it consumes the router. What some of them need beyond
 * the state is captured by their lambdas and shared between requests.
 */
#include "brelmor/client/build_router.h"

#include "brelmor/client/account/account_routes.h"
#include "brelmor/client/handlers/aerodromes.h"
#include "brelmor/client/handlers/infrastructures.h"
#include "brelmor/client/handlers/local_handlers.h"
#include "brelmor/client/handlers/serial_ports.h"
#include "brelmor/client/handlers/status_handlers.h"
#include "brelmor/client/handlers/track_handlers.h"
#include "brelmor/client/http/router.h"
#include "brelmor/client/relay/relay.h"
#include "brelmor/client/relay/relay_drain.h"
#include "brelmor/client/tiles/tile_routes.h"
#include "brelmor/client/update/app_update.h"
#include "brelmor/client/ui/embedded_assets.h"

namespace brelmor::client {

std::shared_ptr<const http::RouteTable> build_router(AppState state, std::shared_ptr<config::SecretStore> secrets) {
  http::Router<AppState> router;
  // The table's bytes live as long as the program: they are sent without a copy.
  for (const ui::EmbeddedAsset& asset : ui::embedded_routes())
    router.get_static(std::string(asset.path), http::StaticBody{asset.content_type, asset.bytes});

  using http::BodyRead;
  // Made once here, not inside the lambda: every save request must meet the same mutex, and one
  // made per call would exclude nobody.
  auto save_turn = std::make_shared<runtime::AsyncMutex>();
  // Captured by copy, since the lambda is called long after build_router has returned; its shared
  // pointers keep the secret store and the mutex alive.
  auto save_config = [secrets, save_turn](http::Request req, AppState s) {
    return handlers::save_config_handler(std::move(req), std::move(s), secrets, save_turn);
  };
  // One object serves both prefixes: /api/tracks and /api/v1/tracks are registered with the same
  // lambda and so hand the same TrackListJson to the handler.
  auto track_list = std::make_shared<handlers::TrackListJson>();
  auto list_tracks = [track_list](http::Request req, AppState s) {
    return handlers::list_tracks_handler(std::move(req), std::move(s), track_list);
  };
  // These two handlers take no arguments; the wrappers only give them the request and state
  // parameters that the other handlers have.
  auto serial_ports = [](const http::Request&, AppState&) { return handlers::serial_ports_handler(); };
  auto infrastructures = [](const http::Request&, AppState&) { return handlers::infrastructures_handler(); };

  router.get("/health", handlers::health_handler)
      .get("/api/health", handlers::health_handler)
      .get("/api/config", handlers::get_config_handler)
      .post("/api/config", save_config, BodyRead::json)
      .get("/api/serial-ports", serial_ports);
  // The track, reference, unit and message routes answer under both
  // prefixes alike; the aerodromes only under the versioned one, and the
  // link's status and reconnect only under the plain one.
  for (const std::string prefix : {"/api", "/api/v1"}) {
    // The fixed path /tracks/merge is registered for POST only, and /tracks/{id} for GET and
    // DELETE only, so the two do not compete for a method.
    router.get_joined(prefix + "/tracks", list_tracks)
        .post(prefix + "/tracks", handlers::upsert_track_handler, BodyRead::json)
        .post(prefix + "/tracks/merge", handlers::merge_tracks_handler, BodyRead::json)
        .get(prefix + "/tracks/{id}", handlers::get_track_handler)
        .del(prefix + "/tracks/{id}", handlers::delete_track_handler)
        .get(prefix + "/tracks/{id}/history", handlers::track_history_handler)
        .get(prefix + "/infrastructures", infrastructures);
    // The chain is broken here and again below because these routes exist under one prefix only;
    // added to the common chain, they would be registered under both.
    if (prefix == "/api/v1")
      router.get_static("/api/v1/aerodromes", http::StaticBody{"application/json", handlers::aerodrome_document()});
    router.get(prefix + "/clients", handlers::list_clients_handler)
        .post(prefix + "/clients", handlers::upsert_client_handler, BodyRead::json)
        .get(prefix + "/messages", handlers::list_messages_handler)
        .post(prefix + "/messages", handlers::send_message_handler, BodyRead::json);
    if (prefix == "/api")
      router.get("/api/sync/status", handlers::sync_status_handler)
          .post("/api/sync/reconnect", handlers::sync_reconnect_handler);
  }

  router.get("/api/relay/status", relay::relay_status_handler)
      .del("/api/relay/status", relay::clear_relay_reject_handler);

  // The COP server's own API, relayed for every method, bodies up to 8 MiB.
  http::Router<AppState> relayed;
  // A collection reached both by its bare path and by deeper ones is listed twice, as
  // /api/v1/missions and /api/v1/missions/{*rest}. Photos and weather are listed with a remainder
  // only, and profiles as the bare path only.
  for (const char* pattern :
       {"/api/v1/tracks/{id}/photos", "/api/v1/tracks/{id}/photos/{photo_id}", "/api/v1/photos/{*rest}",
        "/api/v1/missions", "/api/v1/missions/{*rest}", "/api/v1/zones", "/api/v1/zones/{*rest}",
        "/api/v1/landmarks", "/api/v1/landmarks/{*rest}", "/api/v1/weather/{*rest}", "/api/v1/profiles",
        "/api/v1/bubbles", "/api/v1/bubbles/{*rest}"})
    relayed.any(pattern, relay::relay_request, BodyRead::bytes);
  // A call whose caller has gone is given up, with its transfer: a page
  // that closes or reloads leaves nothing waiting on the server.
  relayed.body_limit(http::kRelayBodyLimit).cancel_on_close();
  // Merged only after the body limit and the cancellation are set: the relayed routes have a
  // router of their own so that these two settings are not asked for on the local routes.
  router.merge(std::move(relayed));

  http::Router<AppState> account_group;
  // The avatar path does not collide with the relayed patterns, where /api/v1/profiles stands
  // without a {*rest} form. Adding one there would make both cover this path.
  account_group.get("/api/account", account::account_profile)
      .post("/api/v1/profiles/{id}/avatar", account::upload_avatar, BodyRead::json)
      .cancel_on_close();
  router.merge(std::move(account_group));
  router.merge(tiles::tile_routes());
  http::Router<AppState> update_group;
  update_group.get("/api/app-update", update::app_update_info).post("/api/app-update/open", update::open_download_page);
  router.merge(std::move(update_group));

  return std::move(router).bind(std::move(state));
}

}  // namespace brelmor::client
