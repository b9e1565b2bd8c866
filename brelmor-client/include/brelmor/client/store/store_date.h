// The store's own date text: UTC RFC 3339 ending in "+00:00", with a
// fraction only when it is not zero (3, 6 or 9 digits). Texts of one offset
// order by time, which the relay cache's trim relies on.
#pragma once

#include <string>

#include "brelmor/core/datetime.h"

namespace brelmor::client::store {

std::string store_date_text(DateTime t);
std::string current_store_date_text();

}  // namespace brelmor::client::store
