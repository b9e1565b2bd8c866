// BasicStatus<E>: the outcome of an operation that returns nothing but may
// fail with an E. Success reads `s.ok()`; the error is asked for by name
// (`s.error()`). There is deliberately no conversion to bool, so that a test
// of a status never reads backwards, and the type is [[nodiscard]], so that a
// caller cannot drop a failure without saying so.
#pragma once

#include <cassert>
#include <optional>
#include <utility>

namespace brelmor {

template <class E>
class [[nodiscard]] BasicStatus {
 public:
  // Success.
  BasicStatus() = default;
  // Failure. Implicit, so that `return error;` reads as it should.
  BasicStatus(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }

  const E& error() const& {
    assert(!ok());
    return *error_;
  }
  E&& error() && {
    assert(!ok());
    return std::move(*error_);
  }

 private:
  std::optional<E> error_;
};

// Marks a status whose failure the caller has chosen to ignore; every use
// says why at the call.
template <class E>
void ignore_status(BasicStatus<E>&&) {}

}  // namespace brelmor
