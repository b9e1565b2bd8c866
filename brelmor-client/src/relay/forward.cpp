#include "brelmor/client/relay/forward.h"

namespace brelmor::client::relay {

boost::asio::awaitable<Expected<RelayedResponse, ForwardError>> forward_to_server(
    const AccountSession&, std::string, std::string, std::optional<std::string>, std::string) {
  co_return Unexpected{ForwardError{Error("client HTTP indisponible"), true}};
}

}  // namespace brelmor::client::relay
