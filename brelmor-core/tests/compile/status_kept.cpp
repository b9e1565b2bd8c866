// Must build: the twin of status_dropped.cpp with the status kept.
#include "brelmor/core/json/text_reader.h"

bool keep(brelmor::json::TextReader& r) {
  return r.expect_end().ok();
}
