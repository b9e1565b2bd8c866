// The secret store's timeout against a Secret Service that never answers:
// this process itself takes the service's bus name on a second connection
// and drops every call made to it, so the store's calls hang until the
// store gives up and falls back to memory. Runs only inside the private
// D-Bus session of its own ctest entry.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "brelmor/client/config/secret_store.h"
#include "brelmor/core/log.h"

namespace brelmor::client {
namespace {

std::mutex lines_mutex;
std::vector<std::string> lines;
void capture(std::string_view line) {
  std::lock_guard lock(lines_mutex);
  lines.emplace_back(line);
}

GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

TEST(SilentSecretService, AServiceThatNeverAnswersMakesTheStoreFallBackOnce) {
  if (!std::getenv("BRELMOR_SILENT_SECRET_SERVICE")) GTEST_SKIP() << "needs its own private session bus";
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_TRUE(address) << (error ? error->message : "");
  GDBusConnection* squatter = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  ASSERT_TRUE(squatter) << (error ? error->message : "");
  g_dbus_connection_add_filter(squatter, drop_calls, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      squatter, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_TRUE(reply) << (error ? error->message : "");
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  ASSERT_EQ(result, 1u) << "the name must be ours (primary owner)";

  log::Config config;
  config.colour = false;
  config.sink = capture;
  log::install(config);

  SecretStore store;
  EXPECT_EQ(store.get(secret_key_password), std::nullopt);
  EXPECT_TRUE(store.in_memory());
  store.set(secret_key_password, "kept-in-memory");
  EXPECT_EQ(store.get(secret_key_password), std::optional<std::string>("kept-in-memory"));
  size_t warnings = 0;
  {
    std::lock_guard lock(lines_mutex);
    for (const auto& line : lines) warnings += line.find(secret_fallback_warning) != std::string::npos;
  }
  EXPECT_EQ(warnings, 1u);
  g_object_unref(squatter);
}

}  // namespace
}  // namespace brelmor::client
