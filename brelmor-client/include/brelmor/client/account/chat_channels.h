// fetch_chat_channels: the chat channels the server lists for the logged-in
// user, asked with the session's client and bearer token. No retry, no
// cache: the login and the account route each ask afresh.
#pragma once

#include <vector>

#include <boost/asio/awaitable.hpp>

#include "brelmor/client/app_state.h"
#include "brelmor/client/error.h"
#include "brelmor/client/http/remote_client.h"
#include "brelmor/core/model/chat.h"
#include "brelmor/core/result.h"

namespace brelmor::client::account {

// The list, or: the HTTP client's error; "Canaux refusés par le serveur
// ({status} {reason})" for a status outside 200-299 (the body not read);
// "Réponse du serveur illisible" over the JSON reader's error. `kind`:
// the link's own read after its login, or the page's account read, with
// its local caller.
boost::asio::awaitable<Expected<std::vector<model::ChatChannel>, Error>> fetch_chat_channels(
    const AccountSession& session, http::RemoteCallKind kind, http::LocalCaller caller = {});

// The error of an answer body that does not decode, with the reader's
// error as its cause.
Error undecodable_answer(const std::string& reader_error);

}  // namespace brelmor::client::account
