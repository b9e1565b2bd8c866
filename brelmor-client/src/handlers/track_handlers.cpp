/*
 * Answers the HTTP requests that list, read, create, merge and delete tracks. The handlers share
 * the guarded track map held in the application state: reads copy what they need under its lock
 * and build the response afterwards. A change is checked first, then applied to the map, and then
 * written to the local store and the outbox through run_blocking, which the coroutine awaits. The
 * ids a merge makes obsolete travel with the result from the map step to the store step, so both
 * drop the same tracks. The detail of a store failure goes to the log, not to the client.
 */
#include "brelmor/client/handlers/track_handlers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "brelmor/client/handlers/body.h"
#include "brelmor/client/handlers/track_persistence.h"
#include "brelmor/client/runtime/blocking.h"
#include "brelmor/client/store/track_rows.h"
#include "brelmor/core/json/read.h"
#include "brelmor/core/json/record_impl.h"
#include "brelmor/core/log.h"
#include "brelmor/core/model/position_json.h"
#include "brelmor/core/model/request_body.h"
#include "brelmor/core/model/track_json.h"
#include "brelmor/core/model/track_map.h"
#include "brelmor/core/model/track_merge.h"
#include "brelmor/core/white_space.h"

namespace brelmor::client::handlers {

// The operator's merge request: the track absorbed and the track kept.
struct MergeRequest {
  std::string source_id;
  // Not always the id that survives: the handler may swap the two roles, and the merge itself may
  // rename the result.
  std::string target_id;
};

}  // namespace brelmor::client::handlers

namespace brelmor::json {

// C++ requires this specialization to be declared before read_json_with_path<MergeRequest> is
// instantiated, hence its place above the handlers.
template <>
struct RecordReader<client::handlers::MergeRequest> {
  // The field table and the spec are function-local statics, built on the first call and shared by
  // later ones. Both fields are marked required.
  static const RecordSpec<client::handlers::MergeRequest>& spec() {
    using client::handlers::MergeRequest;
    static const Field<MergeRequest> fields[] = {
        BRELMOR_JSON_FIELD(MergeRequest, source_id, Presence::required, false),
        BRELMOR_JSON_FIELD(MergeRequest, target_id, Presence::required, false),
    };
    static const RecordSpec<MergeRequest> s{"MergeRequest", fields};
    return s;
  }
};

}  // namespace brelmor::json

namespace brelmor::client::handlers {

namespace {

using http::beast_http::status;
using model::Track;
using model::TrackKind;

constexpr std::string_view kLogTarget = "brelmor_client::handlers";
constexpr std::string_view kStoreError = "Erreur de la base locale";

// The result refers either to the request's own parameter or to the static string below, so it
// must not outlive the request.
const std::string& id_param(const http::Request& req) {
  static const std::string empty;
  const std::string* id = req.param("id");
  return id ? *id : empty;
}

// The limits are inclusive: a latitude of 90 or -90 passes, 90.1 does not, and NaN or an infinity
// fails. A blank id or label also makes the track invalid.
bool is_valid_track(const Track& t) {
  const double lat = t.position.latitude;
  const double lon = t.position.longitude;
  return std::isfinite(lat) && std::abs(lat) <= 90.0 && std::isfinite(lon) && std::abs(lon) <= 180.0 &&
         !is_blank(t.id) && !is_blank(t.label);
}

}  // namespace

http::Response track_json_response(const Track& track) {
  return http::json_response(status::ok, model::track_to_json(track));
}

boost::asio::awaitable<http::JoinedResponse> list_tracks_handler(http::Request, AppState state,
                                                                 std::shared_ptr<TrackListJson> list) {
  // Changed tracks are written off the runtime's threads; the map's read
  // lock is held only to take each track's written piece. The pieces go out
  // as they are, never joined into one text.
  auto build = [list, tracks = state.track_map] { return list->pieces(*tracks); };
  // Beast writes HTTP versions as major times ten plus minor, so 11 is HTTP/1.1.
  http::JoinedResponse res{status::ok, 11};
  res.set(http::beast_http::field::content_type, http::kJson);
  res.body() = co_await runtime::run_blocking(build);
  co_return res;
}

http::Response get_track_handler(const http::Request& req, AppState& state) {
  const std::string& id = id_param(req);
  // The track is copied out because the pointer found is only good under the read lock; the JSON
  // is then written with the lock released.
  std::optional<Track> track = state.track_map->read([&](const model::TrackMap& map) -> std::optional<Track> {
    const Track* t = model::track_map_find(map, id);
    if (t == nullptr) return std::nullopt;
    return *t;
  });
  if (!track) return http::empty_response(status::not_found);
  return track_json_response(*track);
}

http::Response track_history_handler(const http::Request& req, AppState& state) {
  const std::string& id = id_param(req);
  // The optional separates two cases that share the body "[]": an unknown track gives 404, a known
  // track with an empty trail gives 200.
  auto trail = state.track_map->read(
      [&](const model::TrackMap& map) -> std::optional<std::vector<model::Position>> {
        const Track* t = model::track_map_find(map, id);
        if (t == nullptr) return std::nullopt;
        return t->trail;
      });
  if (!trail) return http::json_response(status::not_found, "[]");
  std::string body;
  json::Writer w(body);
  w.begin_array();
  for (const auto& p : *trail) model::write_position_json(w, p);
  w.end_array();
  return http::json_response(status::ok, std::move(body));
}

boost::asio::awaitable<http::Response> upsert_track_handler(http::Request req, AppState state) {
  auto decoded = model::deserialize_track_body(req.body);
  // A body that does not decode ends here, before the map or the configuration is touched.
  if (!decoded) co_return body_rejection(decoded.error());
  Track track = std::move(decoded).value();

  if (!is_valid_track(track)) {
    co_return http::text_response(status::bad_request, "Piste invalide (coordonnées, identifiant ou libellé)");
  }
  // A post cannot overwrite the own ship's track; its id is derived from the client id, and a
  // match is answered with 409.
  if (track.id == ownship_track_id(state)) {
    co_return http::text_response(status::conflict, "La position propre est alimentée par le GPS.");
  }
  track.updated_at = DateTime::now();
  // A post that names no source is attributed to this client.
  if (is_blank(track.source_id)) {
    track.source_id = state.client_config->read([](const config::ClientConfig& c) { return c.client_id; });
  }
  // Read before the track map's lock is taken, so the account and settings locks are not nested
  // inside it.
  const Actor actor = current_actor(state);

  std::vector<std::string> replaced;
  // The search for a matching track and the insertion share one write lock, so no other writer can
  // add the same vessel in between. The lambda returns a copy for the store and the response to
  // use after the lock is gone.
  Track stored = state.track_map->write([&](model::TrackMap& map) {
    if (const Track* existing = model::track_map_find_same_mmsi(map, track)) {
      // Fold the post into the track that carries its MMSI. Every id the
      // result no longer has leaves the map, the store and the server.
      Track merged = *existing;
      // The existing pointer refers into the map, whereas the merge works on a copy. The map stays
      // as it was until the commit, which receives the former ids and the result together.
      const std::string existing_id = existing->id;
      model::merge_tracks(merged, track);
      replaced = model::merge_former_ids(merged, existing_id, track.id);
      model::track_map_commit_merge(map, replaced, merged);
      return merged;
    }
    const Track* held = model::track_map_find(map, track.id);
    // The creator decides who may delete the track later, so the value in the post is not used
    // here. An update keeps the recorded creator; a new id, or a held track without a creator,
    // takes the current actor's name.
    track.created_by = held != nullptr && held->created_by ? held->created_by : std::optional<std::string>(actor.name);
    model::track_map_insert(map, track.id, track);
    return track;
  });

  // Captures by value give the job its own track and id list, independent of the coroutine's
  // locals.
  auto persist = [state, stored, replaced] { return persist_and_queue_track(state, stored, replaced); };
  Status failed = co_await runtime::run_blocking(persist);
  if (!failed.ok()) {
    log::error(kLogTarget, "Enregistrement local de la piste impossible : " + failed.error().full());
    co_return http::text_response(status::internal_server_error, std::string(kStoreError));
  }
  http::Response res = track_json_response(stored);
  // The helper answers 200, replaced here by 201. This also applies when the post was folded into
  // an existing track, in which case the returned id can differ from the posted one.
  res.result(status::created);
  co_return res;
}

boost::asio::awaitable<http::Response> merge_tracks_handler(http::Request req, AppState state) {
  std::vector<json::PathStep> path;
  auto decoded = json::read_json_with_path<MergeRequest>(req.body, path);
  // The path filled in by the reader goes to the rejection along with the error, to place the
  // faulty field.
  if (!decoded) co_return body_rejection(decoded.error(), path);
  const MergeRequest request = std::move(decoded).value();

  // With equal ids the same track would be both absorbed and kept, so the request ends before the
  // lookup.
  if (request.source_id == request.target_id) {
    co_return http::text_response(status::bad_request, "Deux pistes distinctes sont requises");
  }
  // Both lookups run under one read lock and give copies; if either track is missing the whole
  // request is a 404.
  auto pair = state.track_map->read([&](const model::TrackMap& map) -> std::optional<std::pair<Track, Track>> {
    const Track* source = model::track_map_find(map, request.source_id);
    const Track* target = model::track_map_find(map, request.target_id);
    if (source == nullptr || target == nullptr) return std::nullopt;
    return std::pair<Track, Track>{*source, *target};
  });
  if (!pair) co_return http::text_response(status::not_found, "Pistes introuvables");
  auto& [source, target] = *pair;
  // Own-ship tracks are recognised by type here, on either side of the merge.
  if (source.track_type == TrackKind::ownship || target.track_type == TrackKind::ownship) {
    co_return http::text_response(status::bad_request, "Impossible de fusionner la piste propre");
  }

  // The roles asked for are not binding. With source A and target B, a swap makes A the base of
  // the result and B the absorbed track; without one, B is the base and A is absorbed.
  const bool swapped = model::merge_roles_swapped(target, source);
  Track merged = swapped ? source : target;
  const Track& absorbed = swapped ? target : source;
  // Copied before the merge, which can change merged.id; the former-id computation below needs the
  // id from before.
  const std::string kept_id = merged.id;
  model::merge_tracks(merged, absorbed);
  // Set after the merge, so that values carried over from either track do not replace the current
  // actor and time.
  merged.modified_by = current_actor(state).name;
  merged.updated_at = DateTime::now();

  // Both former ids leave when the merge renamed the survivor: otherwise
  // the vessel would show twice and its old row come back at the next start.
  std::vector<std::string> replaced = model::merge_former_ids(merged, kept_id, absorbed.id);
  state.track_map->write([&](model::TrackMap& map) { model::track_map_commit_merge(map, replaced, merged); });

  auto persist = [state, merged, replaced] { return persist_and_queue_track(state, merged, replaced); };
  Status failed = co_await runtime::run_blocking(persist);
  if (!failed.ok()) {
    log::error(kLogTarget, "Fusion locale impossible : " + failed.error().full());
    co_return http::text_response(status::internal_server_error, std::string(kStoreError));
  }
  co_return track_json_response(merged);
}

boost::asio::awaitable<http::Response> delete_track_handler(http::Request req, AppState state) {
  // A copy rather than a reference, because the id is also handed to the background job.
  const std::string id = id_param(req);
  // The own ship answers as if it did not exist, whoever asks.
  if (id == ownship_track_id(state)) co_return http::empty_response(status::not_found);
  const Actor actor = current_actor(state);

  enum class Outcome { missing, refused, removed };
  // The right to delete is judged under the same write lock as the removal, so the type and
  // creator cannot change between the two. The outcome is turned into a response after the lock is
  // released.
  const Outcome outcome = state.track_map->write([&](model::TrackMap& map) {
    const Track* t = model::track_map_find(map, id);
    if (t == nullptr) return Outcome::missing;
    bool allowed = false;
    switch (t->track_type) {
      case TrackKind::ownship:
        allowed = actor.supervisor;
        break;
      case TrackKind::ais:
        allowed = false;
        break;
      default:
        // Other kinds can be removed by a supervisor or by their creator. A track with no recorded
        // creator is left to supervisors.
        allowed = actor.supervisor || (t->created_by && *t->created_by == actor.name);
    }
    if (!allowed) return Outcome::refused;
    model::track_map_remove(map, id);
    return Outcome::removed;
  });
  if (outcome == Outcome::missing) co_return http::empty_response(status::not_found);
  if (outcome == Outcome::refused) {
    co_return http::json_error(status::forbidden,
                               "Suppression réservée au créateur de la piste ou au superviseur ; "
                               "les pistes AIS ne se suppriment pas.");
  }

  // Reached only once the track has left the map; a missing or refused track writes nothing to the
  // store or the outbox.
  auto remove = [state, id] { return delete_and_queue_track(state, id); };
  Status failed = co_await runtime::run_blocking(remove);
  if (!failed.ok()) {
    log::error(kLogTarget, "Suppression locale de la piste impossible : " + failed.error().full());
    co_return http::empty_response(status::internal_server_error);
  }
  co_return http::empty_response(status::no_content);
}

}  // namespace brelmor::client::handlers
