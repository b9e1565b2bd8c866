// The track routes of the local API: list, one track, its trail, upsert,
// operator merge and deletion. Reads copy out under the track map's read
// lock and write JSON after releasing it; changes hold the write lock for
// the change alone and never across the store's writes.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/http/message.h"
#include "brelmor/core/model/track.h"

namespace brelmor::client {

// 200 with the track's JSON object.
http::Response track_json_response(const model::Track& track);

boost::asio::awaitable<http::Response> list_tracks_handler(http::Request req, AppState state);
http::Response get_track_handler(const http::Request& req, AppState& state);
http::Response track_history_handler(const http::Request& req, AppState& state);

boost::asio::awaitable<http::Response> upsert_track_handler(http::Request req, AppState state);
boost::asio::awaitable<http::Response> merge_tracks_handler(http::Request req, AppState state);
boost::asio::awaitable<http::Response> delete_track_handler(http::Request req, AppState state);

// The longest the list route held the track map's read lock so far, in
// nanoseconds (a figure for benchmarks).
uint64_t list_tracks_lock_hold_max_ns();

}  // namespace brelmor::client
