/*
 * Fetches the chat channels from the COP server with a given session. A missing answer, a status
 * outside 200 to 299 or an unreadable body becomes an error, and nothing is stored here: keeping
 * the list is the caller's choice.
 */
#include "brelmor/client/account/chat_channels.h"

#include "brelmor/client/account/current_session.h"
#include "brelmor/client/http/remote_client.h"
#include "brelmor/core/model/chat_json.h"

namespace brelmor::client::account {

// upload_avatar uses this too, so both calls describe an unreadable answer alike.
Error undecodable_answer(const std::string& reader_error) {
  return Error(reader_error).context("Réponse du serveur illisible");
}

// `session` is a reference read once the coroutine runs, so the caller must keep it alive until
// then.
boost::asio::awaitable<Expected<std::vector<model::ChatChannel>, Error>> fetch_chat_channels(
    const AccountSession& session, http::RemoteCallKind kind, http::LocalCaller caller) {
  http::RemoteRequest request = session_request(session, "GET", "/api/v1/chat/channels", http::kAccountAnswerLimit);
  request.kind = kind;
  request.caller = caller;
  auto answer = co_await session.http->send(std::move(request));
  if (!answer) co_return Unexpected{std::move(answer).error().error};
  if (answer->status < 200 || answer->status > 299)
    co_return Unexpected{Error("Canaux refusés par le serveur (" + http::status_with_reason(answer->status) + ")")};
  auto channels = model::read_chat_channels_json(answer->body);
  if (!channels) co_return Unexpected{undecodable_answer(channels.error().display())};
  co_return std::move(*channels);
}

}  // namespace brelmor::client::account
