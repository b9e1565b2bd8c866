/*
 * Answers two local requests about the signed-in account: one reads the profile and chat channels,
 * the other replaces the profile photo. Both copy the session out of the account state, call the
 * server with that copy, then store the result through write_account_if_current, which drops it
 * when another login has taken over. Reading falls back on the held data when the server fails,
 * while the upload turns each failure into its own status.
 */
#include "brelmor/client/account/account_routes.h"

#include "brelmor/client/account/chat_channels.h"
#include "brelmor/client/account/current_session.h"
#include "brelmor/client/http/path.h"
#include "brelmor/client/http/remote_client.h"
#include "brelmor/client/sync/hide_token.h"
#include "brelmor/client/sync/ws_link.h"
#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/writer.h"
#include "brelmor/core/model/chat_json.h"

namespace brelmor::client::account {

namespace {

http::Response error_answer(unsigned status, std::string_view message) {
  return http::json_error(static_cast<http::beast_http::status>(status), message);
}

}  // namespace

std::string encode_path_segment(std::string_view text) {
  std::string out = http::percent_encode(text);
  // A segment of dots alone would read as "." or ".." on the way.
  if (out.find_first_not_of('.') == std::string::npos) {
    std::string dots;
    // One "%2E" per dot, so ".." becomes "%2E%2E". An empty text also reaches this loop, runs it
    // zero times and stays empty.
    for (size_t i = 0; i < out.size(); ++i) dots += "%2E";
    return dots;
  }
  return out;
}

boost::asio::awaitable<http::Response> account_profile(http::Request req, AppState state) {
  // Without a session nothing is fetched and the held profile and channels are answered, still
  // with 200.
  if (auto session = current_session(state)) {
    http::LocalCaller caller{.socket = req.caller_socket};
    auto fetched = co_await fetch_chat_channels(*session, http::RemoteCallKind::account, caller);
    // A failure keeps the held list and is not reported; the answer of a
    // session that another login replaced meanwhile is dropped.
    if (fetched)
      write_account_if_current(state, *session, [&](AccountState& a) { a.channels = std::move(*fetched); });
  }
  // Profile and channels are copied in one read, so the answer never pairs the profile of one
  // login with the channels of another.
  auto [profile, channels] = state.account_state->read([](const AccountState& a) {
    return std::make_pair(a.profile ? std::optional<UserProfile>(clone_user_profile(*a.profile)) : std::nullopt,
                          a.channels);
  });
  std::string body;
  json::Writer w(body);
  w.begin_object();
  w.key("user");
  if (profile)
    write_user_profile_json(w, *profile);
  else
    w.null();
  w.key("channels");
  std::string list;
  model::write_chat_channels_json(list, channels);
  w.raw(list);
  w.end_object();
  co_return http::json_response(http::beast_http::status::ok, std::move(body));
}

boost::asio::awaitable<http::Response> upload_avatar(http::Request req, AppState state) {
  // Text that is not JSON is the page's fault: refused here, nothing sent.
  auto body = json::parse_buffered(req.body);
  if (!body) co_return error_answer(400, body.error().display());

  // A missing `id` becomes an empty text, which then has to pass the same comparison with the
  // profile's id.
  const std::string id = req.param("id") ? *req.param("id") : std::string();
  // The id and the session come from the same read: the ownership check below must concern the
  // account whose token is sent.
  auto [profile_id, session] = state.account_state->read([](const AccountState& a) {
    return std::make_pair(a.profile ? std::optional<std::string>(a.profile->id) : std::nullopt, a.session);
  });
  if (!session || !profile_id) co_return error_answer(503, "Liaison COP hors ligne : photo non modifiable.");
  if (id != *profile_id) co_return error_answer(403, "Seule la photo du compte connecté est modifiable.");

  http::RemoteRequest remote = session_request(
      *session, "POST", "/api/v1/profiles/" + encode_path_segment(id) + "/avatar", http::kAccountAnswerLimit);
  remote.kind = http::RemoteCallKind::account;
  remote.caller.socket = req.caller_socket;
  remote.headers.emplace_back("Content-Type", "application/json");
  {
    json::Writer w(remote.body);
    // The parsed value is written out again, so the server receives the JSON writer's text and not
    // the page's own bytes.
    json::write_buffered(w, *body);
  }
  auto answer = co_await session->http->send(std::move(remote));
  if (!answer) co_return error_answer(502, answer.error().error.full());
  if (answer->status < 200 || answer->status > 299)
    co_return error_answer(502, "Image refusée par le serveur (" + http::status_with_reason(answer->status) + ")");
  auto profile = read_user_profile(answer->body);
  // The reader's error quotes the answer, which may echo the token.
  if (!profile)
    co_return error_answer(502, sync::hide_token(undecodable_answer(profile.error().display()).full(), session->token));

  // The text must be made before the next line moves the profile away. The page gets this answer
  // even when the state refuses the write.
  std::string value = user_profile_to_json_value(*profile);
  write_account_if_current(state, *session, [&](AccountState& a) { a.profile = std::move(*profile); });
  co_return http::json_response(http::beast_http::status::ok, std::move(value));
}

}  // namespace brelmor::client::account
