// The track routes of the local API: list, one track, its trail, upsert,
// operator merge and deletion. Reads copy out under the track map's read
// lock (the list only what changed since its last call) and write JSON
// after releasing it; changes hold the write lock for the change alone and
// never across the store's writes.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>

#include "brelmor/client/app_state.h"
#include "brelmor/client/handlers/track_list.h"
#include "brelmor/client/http/message.h"
#include "brelmor/core/model/track.h"

namespace brelmor::client::handlers {

// 200 with the track's JSON object.
http::Response track_json_response(const model::Track& track);

// The list, from the pieces `list` keeps from one call to the next.
boost::asio::awaitable<http::JoinedResponse> list_tracks_handler(http::Request req, AppState state,
                                                                 std::shared_ptr<TrackListJson> list);
http::Response get_track_handler(const http::Request& req, AppState& state);
http::Response track_history_handler(const http::Request& req, AppState& state);

boost::asio::awaitable<http::Response> upsert_track_handler(http::Request req, AppState state);
boost::asio::awaitable<http::Response> merge_tracks_handler(http::Request req, AppState state);
boost::asio::awaitable<http::Response> delete_track_handler(http::Request req, AppState state);

}  // namespace brelmor::client::handlers
