#include "brelmor/core/utf8.h"

namespace brelmor {

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Sequence q = utf8_sequence_at(s, i);
    if (!q.whole()) return false;
    i += q.length;
  }
  return true;
}

}  // namespace brelmor
