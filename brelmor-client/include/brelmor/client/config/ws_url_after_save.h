// ws_url_after_save: the WebSocket address a settings save leaves.
//
// Neither settings form of the page shows `ws_url`: they post it as they
// read it. A save that moves `server_url` to another server would then
// keep the link on the former server, and send it the new server's token.
// So when the save moves the server while `ws_url` is left as it was and
// names the former server's host and port (a port left out being its
// scheme's own), the address follows the server: "wss://" for an "https://"
// server and "ws://" for an "http://" one, the new server's host and port as
// its address writes them, the same path and query. An address the save
// itself changes, one that names another host, and addresses that do not
// read are kept as they are.
#pragma once

#include <string>

#include "brelmor/client/config/client_config.h"

namespace brelmor::client::config {

std::string ws_url_after_save(const ClientConfig& held, const ClientConfig& posted);

}  // namespace brelmor::client::config
