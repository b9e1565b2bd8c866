// The page's console in the program's log: what the web view's page writes
// as errors and warnings, its uncaught errors, refused loads and refused
// contents. The page writes nothing else to its console, so the log gets a
// line only when something went wrong there.
#pragma once

#include <string>
#include <string_view>

#include "brelmor/core/log.h"

typedef struct _WebKitWebView WebKitWebView;

namespace brelmor::shell {

// Must run before the page is loaded.
void bridge_page_console(WebKitWebView* view);

struct PageConsoleLine {
  log::Level level;
  std::string text;
};

// A message of the page's script ("error …" or "warn …") as a log line;
// anything else is a warning with the whole text. Over-long texts are cut.
PageConsoleLine page_console_line(std::string_view message);

}  // namespace brelmor::shell
