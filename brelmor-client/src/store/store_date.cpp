/*
 * Formats a given time or the current one as RFC 3339 UTC text.
 */
#include "brelmor/client/store/store_date.h"

namespace brelmor::client::store {

std::string store_date_text(DateTime t) { return format_rfc3339(t, UtcSuffix::plus_zero); }

std::string current_store_date_text() { return store_date_text(DateTime::now()); }

}  // namespace brelmor::client::store
