// Error: a failure of the client library as a chain of texts, the outermost
// context first and the root cause last ("Base locale inaccessible : x" over
// "Échec de création des tables locales" over the database's own message).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brelmor/core/status.h"

namespace brelmor::client {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : chain_{std::move(message)} {}

  // The same failure seen from one level up: `context` becomes the outermost text.
  Error context(std::string context) && {
    chain_.insert(chain_.begin(), std::move(context));
    return std::move(*this);
  }
  Error context(std::string context) const& { return Error(*this).context(std::move(context)); }

  // The outermost text (what a one-line warning shows).
  const std::string& message() const { return chain_.front(); }
  // The innermost text: the original cause.
  const std::string& root() const { return chain_.back(); }
  const std::vector<std::string>& chain() const { return chain_; }
  // Every text, outermost first, joined by ": ".
  std::string full() const;

 private:
  std::vector<std::string> chain_{std::string()};
};

// Success, or the error of an operation that returns nothing.
using Status = BasicStatus<Error>;

}  // namespace brelmor::client
