// The page's console messages as log lines.
#include "page_console.h"

#include <gtest/gtest.h>

namespace brelmor::shell {
namespace {

// The first word has to be exactly a level name, and it is then removed from the text. Otherwise
// the whole message is kept at level warn, as "errors are not a level" shows.
TEST(PageConsole, TheLevelComesFromTheMessagesFirstWord) {
  const struct {
    std::string_view message;
    log::Level level;
    std::string text;
  } cases[] = {
      {"error Tuile absente", log::Level::error, "Tuile absente"},
      {"warn lent", log::Level::warn, "lent"},
      {"errors are not a level", log::Level::warn, "errors are not a level"},
      {"", log::Level::warn, ""},
  };
  for (const auto& c : cases) {
    PageConsoleLine line = page_console_line(c.message);
    EXPECT_EQ(line.level, c.level) << c.message;
    EXPECT_EQ(line.text, c.text) << c.message;
  }
}

TEST(PageConsole, ALongTextIsCutOnACharacterBoundary) {
  // After "error " is removed, "é" fills bytes 2000 and 2001. A cut at 2000 would split it, so the
  // text stops at 1999 and gets "…". Exactly 2000 bytes stay whole.
  std::string message = "error " + std::string(1999, 'a') + "é" + std::string(100, 'b');
  PageConsoleLine line = page_console_line(message);
  EXPECT_EQ(line.text, std::string(1999, 'a') + "…");
  EXPECT_EQ(page_console_line("warn " + std::string(2000, 'c')).text, std::string(2000, 'c'));
}

}  // namespace
}  // namespace brelmor::shell
