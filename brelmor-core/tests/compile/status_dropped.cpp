// Must not build: the status of a reading is dropped. The status_kept twin
// is the same code with the status kept, so a failure here can only come
// from the drop.
#include "brelmor/core/json/text_reader.h"

void drop(brelmor::json::TextReader& r) {
  r.expect_end();
}
