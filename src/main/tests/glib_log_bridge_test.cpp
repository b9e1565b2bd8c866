/*
 * Checks that GLib's own messages end up as lines of the shell's logger. The level and domain
 * mappings are tested alone first; then the logger is installed with a capturing sink, the bridge
 * is put in place, and messages are sent through GLib's calls. The logger comes before the bridge,
 * and the captured lines live in one list shared by the sink and the test.
 */
#include "glib_log_bridge.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brelmor::shell {
namespace {

std::vector<std::string>& captured() {
  static std::vector<std::string> lines;
  return lines;
}

// The line is copied because the view need not stay valid after the call.
void capture(std::string_view line) { captured().emplace_back(line); }

TEST(GlibLogBridge, MapsLevelsAndDomains) {
  EXPECT_EQ(level_of_glib(G_LOG_LEVEL_ERROR), log::Level::error);
  EXPECT_EQ(level_of_glib(G_LOG_LEVEL_CRITICAL), log::Level::error);
  EXPECT_EQ(level_of_glib(G_LOG_LEVEL_WARNING), log::Level::warn);
  EXPECT_EQ(level_of_glib(G_LOG_LEVEL_MESSAGE), log::Level::info);
  EXPECT_EQ(level_of_glib(G_LOG_LEVEL_INFO), log::Level::info);
  EXPECT_EQ(level_of_glib(G_LOG_LEVEL_DEBUG), log::Level::debug);
  // GLib may add flag bits to the level, and they must not change the mapping.
  EXPECT_EQ(level_of_glib(G_LOG_LEVEL_WARNING | G_LOG_FLAG_RECURSION), log::Level::warn);
  EXPECT_EQ(target_of_glib_domain(nullptr), "glib");
  EXPECT_EQ(target_of_glib_domain(""), "glib");
  EXPECT_EQ(target_of_glib_domain("Gtk"), "Gtk");
  EXPECT_EQ(target_of_glib_domain("GLib-GObject"), "GLib-GObject");
  // The space and the equals sign each become an underscore.
  EXPECT_EQ(target_of_glib_domain("odd domain=x"), "odd_domain_x");
}

TEST(GlibLogBridge, SendsGlibMessagesThroughTheLoggerAndItsFilter) {
  log::Config config;
  config.filter = *log::Filter::parse("info,Noisy=off");
  config.colour = false;
  config.sink = capture;
  log::install(config);
  install_glib_log_bridge();

  // Of five messages three remain: the debug one is below "info" and the Noisy one is switched
  // off. G_LOG_LEVEL_ERROR is not sent, since GLib aborts the program on it.
  g_log("Gtk", G_LOG_LEVEL_WARNING, "attention %d", 42);
  g_log("Gtk", G_LOG_LEVEL_MESSAGE, "bonjour");
  g_log("Gtk", G_LOG_LEVEL_DEBUG, "trop bavard");
  g_log("Noisy", G_LOG_LEVEL_WARNING, "coupé par le filtre");
  g_log_structured("WebKit", G_LOG_LEVEL_CRITICAL, "MESSAGE", "grave");

  const auto& lines = captured();
  ASSERT_EQ(lines.size(), 3u);
  // Only the end of a line is compared, because what stands before the "Z" varies from run to run.
  auto ends_with = [](const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  EXPECT_TRUE(ends_with(lines[0], "Z  WARN Gtk: attention 42\n")) << lines[0];
  EXPECT_TRUE(ends_with(lines[1], "Z  INFO Gtk: bonjour\n")) << lines[1];
  EXPECT_TRUE(ends_with(lines[2], "Z ERROR WebKit: grave\n")) << lines[2];
}

}  // namespace
}  // namespace brelmor::shell
