// The route table of the local HTTP API: the built-in web interface first
// (one GET route per embedded file, answering its bytes with only its
// Content-Type), then the API routes whose handlers exist. The table owns the
// state it is given; each request works on its own copy of it.
#pragma once

#include <memory>

#include "brelmor/client/app_state.h"
#include "brelmor/client/config/secret_store.h"
#include "brelmor/client/http/route_table.h"

namespace brelmor::client {

// `secrets` keeps the credentials that the settings route saves; without
// one they stay in memory for the run.
std::shared_ptr<const http::RouteTable> build_router(AppState state,
                                                     std::shared_ptr<config::SecretStore> secrets = nullptr);

}  // namespace brelmor::client
