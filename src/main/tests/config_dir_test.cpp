/*
 * Checks how the shell picks its configuration folder and creates it with owner-only access. The
 * choice is tested twice: first as a plain function over fixed inputs, so the result does not
 * depend on the machine, then with inputs read from the real process environment. EnvGuard changes
 * that environment and puts it back at the end of a scope. The folder tests each work in a fresh
 * directory under /tmp, made before the test and deleted after it, and look at the resulting
 * modes, files and error texts on disk.
 */
#include "config_dir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace brelmor::shell {
namespace {

namespace fs = std::filesystem;

TEST(ConfigBaseDir, FollowsXdgThenHomeThenUserDatabase) {
  using S = std::optional<std::string>;
  // The three inputs in braces are XDG_CONFIG_HOME, HOME and the home from the user database, in
  // that order.
  struct Case {
    const char* what;
    ConfigDirInputs in;
    S expected;
  };
  // An absolute XDG value is used as it is, while a home folder gets ".config" appended. Relative
  // and empty values count as unset: with "rel", "" and "/home/db" the first two are passed over
  // and the result is "/home/db/.config".
  const Case cases[] = {
      {"absolute XDG_CONFIG_HOME", {S("/tmp/cfg"), S("/home/op"), S("/home/db")}, S("/tmp/cfg")},
      {"relative XDG_CONFIG_HOME is ignored", {S("cfg"), S("/home/op"), S("/home/db")}, S("/home/op/.config")},
      {"empty XDG_CONFIG_HOME is ignored", {S(""), S("/home/op"), S("/home/db")}, S("/home/op/.config")},
      {"unset XDG_CONFIG_HOME", {std::nullopt, S("/home/op"), S("/home/db")}, S("/home/op/.config")},
      {"HOME unset: user database", {std::nullopt, std::nullopt, S("/home/db")}, S("/home/db/.config")},
      {"HOME empty: user database", {S("rel"), S(""), S("/home/db")}, S("/home/db/.config")},
      {"HOME with a trailing slash", {std::nullopt, S("/home/op/"), std::nullopt}, S("/home/op/.config")},
      {"nothing known", {std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
      {"only a relative XDG_CONFIG_HOME", {S("cfg"), std::nullopt, std::nullopt}, std::nullopt},
      {"empty user database home", {std::nullopt, S(""), S("")}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(config_base_dir(c.in), c.expected) << c.what;
}

// A slash is added only when the base is not empty and does not already end with one, so "/" and
// "x" give "/x" and an empty base leaves the name relative.
TEST(ConfigBaseDir, JoinsWithOneSeparator) {
  EXPECT_EQ(join_path("/tmp/cfg", "fr.zerlon.brelmor"), "/tmp/cfg/fr.zerlon.brelmor");
  EXPECT_EQ(join_path("/tmp/cfg/", "fr.zerlon.brelmor"), "/tmp/cfg/fr.zerlon.brelmor");
  EXPECT_EQ(join_path("/", "x"), "/x");
  EXPECT_EQ(join_path("", "x"), "x");
}

// Sets or unsets environment variables for one test and restores them.
class EnvGuard {
 public:
  // A null value unsets the variable.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied into a string before the change, because the pointer from getenv may
    // not survive setenv or unsetenv.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    // Restoring goes backwards so that a variable set twice ends with its first value: if HOME was
    // A, then set to B and to C, the saved values are A and B, and undoing gives B, then A.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      // A variable that did not exist before is removed again rather than left empty.
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ConfigDirInputsFromProcess, AsksTheUserDatabaseOnlyWithoutHome) {
  // The expected home comes from the same database, so the test needs an entry for the user who
  // runs it.
  struct passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  {
    // Each block has its own guard, so the first set of changes is undone before the second
    // begins.
    EnvGuard env;
    env.set("XDG_CONFIG_HOME", nullptr);
    env.set("HOME", nullptr);
    auto in = config_dir_inputs_from_process();
    EXPECT_FALSE(in.home);
    EXPECT_EQ(in.user_database_home, std::optional<std::string>(entry->pw_dir));
    EXPECT_EQ(config_base_dir(in), join_path(entry->pw_dir, ".config"));
  }
  {
    EnvGuard env;
    env.set("XDG_CONFIG_HOME", "/tmp/elsewhere");
    env.set("HOME", "/home/op");
    auto in = config_dir_inputs_from_process();
    EXPECT_EQ(in.xdg_config_home, std::optional<std::string>("/tmp/elsewhere"));
    EXPECT_EQ(in.home, std::optional<std::string>("/home/op"));
    // With HOME known the database home stays unset, which shows that it was not looked up.
    EXPECT_FALSE(in.user_database_home);
  }
}

class PrivateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so the template has to be a
    // writable array.
    char tmpl[] = "/tmp/brelmor-folder-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  static unsigned mode_of(const std::string& p) {
    struct stat st;
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky.
    return st.st_mode & 07777;
  }
  std::string root_;
};

TEST_F(PrivateFolder, CreatesMissingParentsAndKeepsTheFolderPrivate) {
  // The umask is fixed so that the parents' mode can be predicted: 0777 without 022 is 0755. Only
  // the last folder of the path is expected to be 0700.
  mode_t old = umask(022);
  std::string dir = root_ + "/a/b/fr.zerlon.brelmor";
  EXPECT_EQ(create_private_folder(dir), std::nullopt);
  umask(old);
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(root_ + "/a"), 0755u);
  EXPECT_EQ(mode_of(root_ + "/a/b"), 0755u);
  // A second run finds everything in place.
  EXPECT_EQ(create_private_folder(dir), std::nullopt);
  EXPECT_EQ(create_private_folder(dir + "/"), std::nullopt);
}

TEST_F(PrivateFolder, NarrowsAnExistingWideFolderAndKeepsItsFiles) {
  std::string dir = root_ + "/fr.zerlon.brelmor";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  // The mode given to mkdir is reduced by the umask, so under 077 the folder would already be 0700
  // and the test would prove nothing. chmod is not affected by it.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // next call.
  std::ofstream(dir + "/brelmor-client.json") << "{}";
  EXPECT_EQ(create_private_folder(dir), std::nullopt);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_TRUE(fs::exists(dir + "/brelmor-client.json"));
}

TEST_F(PrivateFolder, ReportsAFileInTheWay) {
  std::ofstream(root_ + "/fr.zerlon.brelmor") << "not a folder";
  std::ofstream(root_ + "/plain") << "not a folder either";
  struct Case {
    std::string path;
    std::string expected;
  };
  // In the first case the file stands where the folder itself should go, in the second where a
  // parent should be, hence the two different system errors.
  const Case cases[] = {
      {root_ + "/fr.zerlon.brelmor",
       "Impossible de créer le dossier " + root_ + "/fr.zerlon.brelmor : File exists"},
      {root_ + "/plain/fr.zerlon.brelmor",
       "Impossible de créer le dossier " + root_ + "/plain/fr.zerlon.brelmor : Not a directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(create_private_folder(c.path), std::optional<std::string>(c.expected));
  // The file in the way is left as it was.
  std::ifstream in(root_ + "/fr.zerlon.brelmor");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "not a folder");
}

// A symbolic link to a folder is accepted as a parent, and the new folder appears in the link's
// target.
TEST_F(PrivateFolder, FollowsALinkToAFolder) {
  fs::create_directory(root_ + "/real");
  fs::create_directory_symlink(root_ + "/real", root_ + "/link");
  EXPECT_EQ(create_private_folder(root_ + "/link/fr.zerlon.brelmor"), std::nullopt);
  EXPECT_TRUE(fs::is_directory(root_ + "/real/fr.zerlon.brelmor"));
}

}  // namespace
}  // namespace brelmor::shell
