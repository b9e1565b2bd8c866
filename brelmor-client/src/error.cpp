/*
 * Joins the error chain's texts in stored order, giving "a: b: c".
 */
#include "brelmor/client/error.h"

namespace brelmor::client {

std::string Error::full() const {
  std::string out;
  for (const auto& text : chain_) {
    if (!out.empty()) out += ": ";
    out += text;
  }
  return out;
}

}  // namespace brelmor::client
