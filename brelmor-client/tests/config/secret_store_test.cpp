#include "brelmor/client/config/secret_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brelmor/client/config/client_config.h"
#include "brelmor/core/log.h"
#include "temp_dir.h"

namespace brelmor::client::config {
namespace {

std::mutex captured_mutex;
std::vector<std::string> captured;

void capture(std::string_view line) {
  std::lock_guard lock(captured_mutex);
  captured.emplace_back(line);
}

size_t count_lines_with(std::string_view text) {
  std::lock_guard lock(captured_mutex);
  size_t n = 0;
  for (const auto& line : captured) n += line.find(text) != std::string::npos;
  return n;
}

void install_capture() {
  {
    std::lock_guard lock(captured_mutex);
    captured.clear();
  }
  log::Config config;
  config.colour = false;
  config.sink = capture;
  log::install(config);
}

bool real_service_requested() { return std::getenv("BRELMOR_SECRET_SERVICE") != nullptr; }

// Without a session bus the credentials live in memory, and the warning is
// written once however many calls follow.
TEST(SecretStoreFallback, WithoutASessionBusCredentialsStayInMemoryWithOneWarning) {
  if (real_service_requested()) GTEST_SKIP() << "runs without a session bus only";
  testing::TempDir runtime;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("DISPLAY");
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  install_capture();

  SecretStore store;
  EXPECT_EQ(store.get(kSecretKeyPassword), std::nullopt);
  EXPECT_TRUE(store.in_memory());
  store.set(kSecretKeyPassword, "s3cret");
  store.set(kSecretKeyAisstream, "k");
  EXPECT_EQ(store.get(kSecretKeyPassword), std::optional<std::string>("s3cret"));
  store.remove(kSecretKeyPassword);
  EXPECT_EQ(store.get(kSecretKeyPassword), std::nullopt);
  EXPECT_EQ(store.get(kSecretKeyAisstream), std::optional<std::string>("k"));
  EXPECT_EQ(count_lines_with(kSecretFallbackWarning), 1u);
  EXPECT_EQ(count_lines_with("s3cret"), 0u);
}

// The settings keep working without a secret store: the password stays out
// of the file and comes back from memory within the same run.
TEST(SecretStoreFallback, SettingsSaveAndLoadWithoutASessionBus) {
  if (real_service_requested()) GTEST_SKIP() << "runs without a session bus only";
  testing::TempDir dir;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("DISPLAY");
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  install_capture();

  SecretStore secrets;
  ClientConfig c = default_client_config();
  c.password = "memory-only-pw";
  auto file = dir / "brelmor-client.json";
  ASSERT_TRUE(save_client_config(c, file, secrets).ok());
  ASSERT_TRUE(save_client_config(c, file, secrets).ok());
  EXPECT_EQ(testing::read_file(file).find("memory-only-pw"), std::string::npos);
  auto back = load_client_config(file, secrets);
  ASSERT_TRUE(back) << back.error().full();
  EXPECT_EQ(back->password, std::optional<std::string>("memory-only-pw"));
  EXPECT_EQ(count_lines_with(kSecretFallbackWarning), 1u);
  EXPECT_EQ(count_lines_with("memory-only-pw"), 0u);
}

// The real keyring's time limit is not what these tests show: a first call
// starts the keyring daemon, which on a busy machine takes more than the
// program's two seconds.
constexpr std::chrono::seconds kKeyringLimit{60};

TEST(RealSecretService, KeepsReplacesAndForgetsCredentials) {
  if (!real_service_requested()) GTEST_SKIP() << "needs the private keyring of run_with_secret_service.sh";
  install_capture();
  SecretStore store{kKeyringLimit};
  store.remove(kSecretKeyPassword);
  EXPECT_EQ(store.get(kSecretKeyPassword), std::nullopt);
  store.set(kSecretKeyPassword, "pw-1");
  store.set(kSecretKeyPassword, "pw-2 é");
  store.set(kSecretKeyAisstream, "key-9");
  EXPECT_FALSE(store.in_memory());

  // Another client of the same service sees them: they are in the keyring,
  // not in this object.
  SecretStore other{kKeyringLimit};
  EXPECT_EQ(other.get(kSecretKeyPassword), std::optional<std::string>("pw-2 é"));
  EXPECT_EQ(other.get(kSecretKeyAisstream), std::optional<std::string>("key-9"));
  other.remove(kSecretKeyPassword);
  EXPECT_EQ(store.get(kSecretKeyPassword), std::nullopt);
  EXPECT_EQ(store.get(kSecretKeyAisstream), std::optional<std::string>("key-9"));
  store.remove(kSecretKeyAisstream);
  EXPECT_FALSE(store.in_memory());
  EXPECT_EQ(count_lines_with(kSecretFallbackWarning), 0u);
}

TEST(RealSecretService, CallsFromSeveralThreadsEachGetTheirOwnOutcome) {
  if (!real_service_requested()) GTEST_SKIP() << "needs the private keyring of run_with_secret_service.sh";
  install_capture();
  // The calls of all of them take turns on the one keyring thread.
  std::vector<std::thread> callers;
  std::vector<std::string> seen(6);
  for (size_t i = 0; i < seen.size(); ++i) {
    callers.emplace_back([&seen, i] {
      SecretStore store{kKeyringLimit};
      const std::string key = "essai-" + std::to_string(i);
      for (int round = 0; round < 3; ++round) store.set(key, "valeur " + std::to_string(i) + "/" + std::to_string(round));
      seen[i] = store.get(key).value_or("<aucune>");
      store.remove(key);
      if (store.get(key)) seen[i] += " gardée";
      if (store.in_memory()) seen[i] += " en mémoire";
    });
  }
  for (auto& t : callers) t.join();
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], "valeur " + std::to_string(i) + "/2");
  EXPECT_EQ(count_lines_with(kSecretFallbackWarning), 0u);
}

}  // namespace
}  // namespace brelmor::client::config
