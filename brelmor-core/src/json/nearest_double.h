// The double nearest to a decimal w × 10^q (ties to even), the correctly
// rounded value a general conversion gives, computed from the digits the
// reader has already gathered.
#pragma once

#include <cstdint>
#include <optional>

namespace brelmor::json::detail {

// w: 1 to 19 digits (w < 10^19). Settles the normal, finite results;
// nullopt for a result that is subnormal, zero or beyond the largest double,
// which the general conversion then gives with its range rules.
std::optional<double> nearest_double(uint64_t w, int64_t q);

}  // namespace brelmor::json::detail
