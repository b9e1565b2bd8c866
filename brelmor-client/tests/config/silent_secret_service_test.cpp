// The secret store's timeout against a Secret Service that never answers:
// this process itself takes the service's bus name on a second connection
// and drops every call made to it, so the store's calls hang until the
// store gives up and falls back to memory. Runs only inside the private
// D-Bus session of its own ctest entry.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "brelmor/client/config/client_config.h"
#include "brelmor/client/config/secret_store.h"
#include "http/raw_client.h"
#include "startup/client_fixture.h"
#include "wait_until.h"
#include "brelmor/core/log.h"

namespace brelmor::client::config {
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

// Takes the Secret Service's name on a second connection of the session bus
// and drops every call made to it. Null (and a failed expectation) when the
// name cannot be had.
GDBusConnection* squat_secret_service() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  EXPECT_TRUE(address) << (error ? error->message : "");
  if (!address) return nullptr;
  GDBusConnection* squatter = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  EXPECT_TRUE(squatter) << (error ? error->message : "");
  if (!squatter) return nullptr;
  g_dbus_connection_add_filter(squatter, drop_calls, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      squatter, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  EXPECT_TRUE(reply) << (error ? error->message : "");
  if (!reply) return nullptr;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  EXPECT_EQ(result, 1u) << "the name must be ours (primary owner)";
  return result == 1u ? squatter : nullptr;
}

TEST(SilentSecretService, AServiceThatNeverAnswersMakesTheStoreFallBackOnce) {
  if (!std::getenv("BRELMOR_SILENT_SECRET_SERVICE")) GTEST_SKIP() << "needs its own private session bus";
  GDBusConnection* squatter = squat_secret_service();
  ASSERT_TRUE(squatter);

  log::Config config;
  config.colour = false;
  config.sink = capture;
  log::install(config);

  SecretStore store;
  EXPECT_EQ(store.get(kSecretKeyPassword), std::nullopt);
  EXPECT_TRUE(store.in_memory());
  store.set(kSecretKeyPassword, "kept-in-memory");
  EXPECT_EQ(store.get(kSecretKeyPassword), std::optional<std::string>("kept-in-memory"));
  size_t warnings = 0;
  {
    std::lock_guard lock(lines_mutex);
    for (const auto& line : lines) warnings += line.find(kSecretFallbackWarning) != std::string::npos;
  }
  EXPECT_EQ(warnings, 1u);
  g_object_unref(squatter);
}

// A settings save whose secret store hangs: the rest of the program goes on
// meanwhile. The settings file holds both credentials, so that the start-up
// asks the store nothing and the save is the first to meet its silence.
class SilentSecretServiceSave : public testing::ClientFixture {};

TEST_F(SilentSecretServiceSave, AHangingKeyringDelaysNeitherHealthNorTheSettingsReaders) {
  if (!std::getenv("BRELMOR_SILENT_SECRET_SERVICE")) GTEST_SKIP() << "needs its own private session bus";
  GDBusConnection* squatter = squat_secret_service();
  ASSERT_TRUE(squatter);
  ClientConfig config = default_client_config();
  config.gps_source = "none";
  config.ais_source = "none";
  config.offline_mode = true;
  config.password = "ancien";
  config.aisstream_api_key = "cle";
  {
    std::ofstream out(settings_path());
    out << serialize_client_config(config);
  }
  StartOptions options;
  options.secrets = std::make_shared<SecretStore>(std::chrono::seconds(6));
  options.warnings = &warnings_;
  auto started = run_start_client(pool_, settings_path(), {boost::asio::ip::make_address("127.0.0.1"), 0}, options);
  ASSERT_TRUE(started) << started.error().full();
  const StartedClient& c = *started;

  ClientConfig next = config;
  next.vessel_name = "Nouveau nom";
  next.password = "nouveau";
  const std::string body = serialize_client_config(next);
  std::atomic<bool> saved{false};
  unsigned save_status = 0;
  std::thread save([&] {
    testing::RawClient client(c.address.port());
    client.send(request(c, "POST", "/api/config", "Content-Type: application/json\r\n", body));
    save_status = client.read().status;
    saved = true;
  });
  // The save is under way once its file is written; the keyring then holds
  // it for seconds.
  EXPECT_TRUE(testing::wait_until(
      [&] { return testing::read_file(settings_path()).find("Nouveau nom") != std::string::npos; }));
  for (const char* target : {"/api/health", "/api/config"}) {
    testing::RawClient client(c.address.port());
    client.send(request(c, "GET", target));
    testing::Reply r = client.read();
    EXPECT_EQ(r.status, 200u) << target;
    EXPECT_FALSE(saved.load()) << target << " waited for the save";
    if (std::string_view(target) == "/api/config") {
      EXPECT_NE(r.body.find(config.vessel_name), std::string::npos) << "the former settings are still in force";
    }
  }
  save.join();
  EXPECT_EQ(save_status, 200u);
  EXPECT_EQ(started->state.client_config->get().vessel_name, "Nouveau nom");
  g_object_unref(squatter);
}

}  // namespace
}  // namespace brelmor::client::config
