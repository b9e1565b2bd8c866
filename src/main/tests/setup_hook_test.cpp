/*
 * Checks the steps between reading the configuration inputs and opening the main window: choose
 * and create the folder, run the client start-up once, then check its answer and turn it into a
 * window plan. The start-up is replaced by a recording function that returns a prepared answer, so
 * no real client or server runs. The fixture keeps the recorded calls and a temporary root folder.
 * Failures are told apart by when they happen, because that decides whether the error names a
 * session file for the caller to remove.
 */
#include "setup_hook.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace brelmor::shell {
namespace {

namespace fs = std::filesystem;
using S = std::optional<std::string>;

constexpr const char* kAppId = "fr.zerlon.brelmor";
const std::string kToken(64, 'a');

class SetupHook : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/brelmor-hook-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }

  // A start-up that records its calls and answers `answer`; it checks that
  // the configuration folder exists when it runs.
  StartClientFn recording_start(StartResult answer) {
    // The lambda keeps its own copy of the answer but writes into the fixture, so it must not be
    // called after the test ends.
    return [this, answer](const std::string& config_path, const std::string& listen) {
      calls_.push_back({config_path, listen});
      // This is noted at the moment of the call, since a check after the hook returns could not
      // show that the folder came first.
      folder_existed_ = fs::is_directory(fs::path(config_path).parent_path());
      return answer;
    };
  }

  std::string root_;
  std::vector<std::pair<std::string, std::string>> calls_;
  bool folder_existed_ = false;
};

TEST_F(SetupHook, StartsTheClientInsideTheNewFolderAndPlansTheWindow) {
  // The home folder does not exist, so success also shows that the absolute XDG folder was the one
  // used.
  ConfigDirInputs in{S(root_ + "/cfg"), S("/nonexistent-home"), std::nullopt};
  auto plan = prepare_main_window(kAppId, in, recording_start(StartedClient{"127.0.0.1:45873", kToken}));
  ASSERT_TRUE(plan) << plan.error().text;
  std::string dir = root_ + "/cfg/fr.zerlon.brelmor";
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].first, dir + "/brelmor-client.json");
  // Port 0 asks the system for a free port. The port in the plan's URL is the one the start-up
  // answers with, here 45873.
  EXPECT_EQ(calls_[0].second, "127.0.0.1:0");
  EXPECT_TRUE(folder_existed_);
  EXPECT_EQ(plan->config_dir, dir);
  EXPECT_EQ(plan->settings_path, dir + "/brelmor-client.json");
  EXPECT_EQ(plan->session_file, dir + "/brelmor-session.json");
  EXPECT_EQ(plan->cookie_file, dir + "/brelmor-cookies.db");
  EXPECT_EQ(plan->url, "http://127.0.0.1:45873/");
  EXPECT_EQ(plan->host, "127.0.0.1");
  EXPECT_EQ(plan->session_token, kToken);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SetupHook, UsesHomeWhenXdgConfigHomeIsRelative) {
  // The relative "cfg" is ignored, so the path goes through ".config" under the home folder.
  ConfigDirInputs in{S("cfg"), S(root_ + "/home"), std::nullopt};
  auto plan = prepare_main_window(kAppId, in, recording_start(StartedClient{"127.0.0.1:1", kToken}));
  ASSERT_TRUE(plan) << plan.error().text;
  EXPECT_EQ(plan->settings_path, root_ + "/home/.config/fr.zerlon.brelmor/brelmor-client.json");
}

TEST_F(SetupHook, FailuresBeforeTheStartUpNeverCallIt) {
  // A plain file used as the base folder makes the creation of the folder below it fail.
  std::ofstream(root_ + "/file") << "x";
  struct Case {
    const char* what;
    ConfigDirInputs in;
    std::string expected;
  };
  const Case cases[] = {
      {"no folder known", {S("relative"), std::nullopt, std::nullopt}, "unknown path"},
      {"a file in the way",
       {S(root_ + "/file"), std::nullopt, std::nullopt},
       "Impossible de créer le dossier " + root_ + "/file/fr.zerlon.brelmor : Not a directory"},
  };
  for (const auto& c : cases) {
    auto plan = prepare_main_window(kAppId, c.in, recording_start(StartedClient{"127.0.0.1:1", kToken}));
    ASSERT_FALSE(plan) << c.what;
    EXPECT_EQ(plan.error().text, c.expected) << c.what;
    // The start-up has not run at this point, so there is no session file to name.
    EXPECT_EQ(plan.error().session_file_to_remove, "") << c.what;
  }
  // The fixture is shared by both cases, so this one check covers them together.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(SetupHook, PassesTheStartUpErrorUnchanged) {
  ConfigDirInputs in{S(root_), std::nullopt, std::nullopt};
  std::string text = "Base locale inaccessible : /x/brelmor-client.db";
  auto plan = prepare_main_window(kAppId, in, recording_start(Unexpected{text}));
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().text, text);
  // A failed start-up owns whatever it wrote; the hook removes nothing.
  EXPECT_EQ(plan.error().session_file_to_remove, "");
  EXPECT_EQ(calls_.size(), 1u);
  // What was done before the failure stays done.
  EXPECT_TRUE(fs::is_directory(root_ + "/fr.zerlon.brelmor"));
}

TEST_F(SetupHook, RefusesAnUnusableAnswerAndDropsItsSessionFile) {
  ConfigDirInputs in{S(root_), std::nullopt, std::nullopt};
  // The rejected secrets are an empty one, three with characters that have a meaning in a cookie
  // or a header (semicolon, space, line break), and one of 300 characters. The 64 letters of
  // kToken are accepted elsewhere.
  for (std::string bad : {std::string(), std::string("abc; Path=/evil"), std::string("a b"),
                          std::string("x\r\nSet-Cookie: y"), std::string(300, 'a')}) {
    auto plan = prepare_main_window(kAppId, in, recording_start(StartedClient{"127.0.0.1:1", bad}));
    ASSERT_FALSE(plan) << bad;
    EXPECT_EQ(plan.error().text, "secret de session local invalide");
    // Here the start-up succeeded and may have written its session file, so the error hands the
    // path back for removal.
    EXPECT_EQ(plan.error().session_file_to_remove, root_ + "/fr.zerlon.brelmor/brelmor-session.json");
  }
  // The secret is good this time, so the refusal comes from the path after the port.
  auto plan = prepare_main_window(kAppId, in, recording_start(StartedClient{"127.0.0.1:80/x", kToken}));
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().text, "adresse d'écoute invalide : 127.0.0.1:80/x");
  EXPECT_EQ(plan.error().session_file_to_remove, root_ + "/fr.zerlon.brelmor/brelmor-session.json");
}

TEST(WindowUrl, AcceptsOnlyAHostAndAPort) {
  struct Good {
    std::string address, url, host;
  };
  // An IPv6 address keeps its brackets in the URL and loses them in the host, so "[::1]:8080"
  // gives the host "::1".
  const Good good[] = {
      {"127.0.0.1:45873", "http://127.0.0.1:45873/", "127.0.0.1"},
      {"[::1]:8080", "http://[::1]:8080/", "::1"},
  };
  for (const auto& g : good) {
    auto u = window_url(g.address);
    ASSERT_TRUE(u) << g.address << ": " << u.error();
    EXPECT_EQ(u->first, g.url);
    EXPECT_EQ(u->second, g.host);
  }
  // Besides a missing port and extra URL parts, this covers port 0, a port above 65535 and an
  // unclosed bracket.
  for (std::string bad : {"", "127.0.0.1", "127.0.0.1:0", "127.0.0.1:80/other", "127.0.0.1:80?q", "u@127.0.0.1:80",
                          "127.0.0.1:80#x", "a b:80", "[::1:80", "127.0.0.1:99999"}) {
    auto u = window_url(bad);
    EXPECT_FALSE(u) << bad;
    // The error may be read only when there is no value.
    if (!u) {
      EXPECT_FALSE(u.error().empty()) << bad;
    }
  }
}

}  // namespace
}  // namespace brelmor::shell
