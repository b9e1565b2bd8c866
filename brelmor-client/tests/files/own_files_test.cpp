/*
 * Checks the file helpers against a real temporary folder: opening, capped reading, making private
 * folders, replacing a file as a whole and moving one aside. Most tests put something in place,
 * call one helper, then look at the content, the permission bits or the error text. The
 * replacement is also tried in a forked child that ends in the middle of it, and the parent then
 * reads what is left.
 */
#include "brelmor/client/files/own_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "temp_dir.h"

namespace brelmor::client::files {
namespace {

using testing::mode_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Folds a failed read into the text, so that one comparison shows either the content or the reason
// of the failure.
std::string text_of(const Expected<std::string, Error>& read) { return read ? *read : "error: " + read.error().full(); }

// What stands at the place of an own file, and what opening it gives: the
// file, or the reason it is refused. Nothing blocks (a FIFO without a
// writer would hold a plain open).
TEST(OpenOwnFile, OnlyARegularFileOpensAndNothingIsFollowedOrWaitedOn) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&, const TempDir&)> make;
    // Compared with the root of the error, so the text has to be the exact system message or the
    // helper's own wording.
    const char* error;  // nullptr: opens
  };
  const Case cases[] = {
      {"a regular file", [](const auto& p, const auto&) { write_file(p, "x"); }, nullptr},
      {"a link to a regular file",
       [](const auto& p, const auto& dir) {
         // The target exists and is a regular file, so the refusal can only come from the link
         // itself.
         write_file(dir / "target", "x");
         std::filesystem::create_symlink(dir / "target", p);
       },
       "Too many levels of symbolic links"},
      {"a FIFO", [](const auto& p, const auto&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"a folder", [](const auto& p, const auto&) { std::filesystem::create_directory(p); }, "Is a directory"},
      {"nothing", [](const auto&, const auto&) {}, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each row, as the rows all put their object under the same name.
    TempDir dir;
    const auto file = dir / "settings.json";
    c.make(file, dir);
    auto fd = open_own_file(file, O_RDONLY);
    if (!c.error) {
      ASSERT_TRUE(fd);
      EXPECT_EQ(text_of(read_up_to(fd->get())), "x");
    } else {
      ASSERT_FALSE(fd);
      EXPECT_EQ(fd.error().root(), c.error);
    }
  }
}

TEST(OpenOwnFile, AFileItCreatesIsPrivateAndMakePrivateNarrowsAnOldOne) {
  TempDir dir;
  auto created = open_own_file(dir / "store.db", O_RDWR | O_CREAT);
  ASSERT_TRUE(created);
  // The mask 0077 keeps the bits of group and others: a mode of 0600 gives 0, one of 0644 would
  // give 0044.
  EXPECT_EQ(mode_of(dir / "store.db") & 0077, 0u);
  write_file(dir / "old.db", "x");
  ::chmod((dir / "old.db").c_str(), 0644);
  auto old = open_own_file(dir / "old.db", O_RDWR);
  ASSERT_TRUE(old);
  // Works on the open descriptor, not on the path, and takes the 0644 set above down to 0600.
  ASSERT_TRUE(make_private(old->get()).ok());
  EXPECT_EQ(mode_of(dir / "old.db"), 0600u);
}

TEST(ReadUpTo, ReadsOneByteOverTheCapAtMost) {
  TempDir dir;
  write_file(dir / "f", "0123456789");
  // The file holds ten bytes. A cap of 4 gives five of them and a cap of 9 gives all ten, one more
  // than the cap in both cases; caps of 10 and 100 end at the end of the file. A result longer
  // than the cap thus tells a caller that the file is too big, while a file that just fills the
  // cap does not.
  for (const auto& [cap, expected] : {std::pair<size_t, std::string>{4, "01234"}, {9, "0123456789"},
                                      {10, "0123456789"}, {100, "0123456789"}}) {
    SCOPED_TRACE(cap);
    auto fd = open_own_file(dir / "f", O_RDONLY);
    ASSERT_TRUE(fd);
    EXPECT_EQ(text_of(read_up_to(fd->get(), cap)), expected);
  }
}

TEST(CreatePrivateDirs, NewFoldersAre0700AndExistingOnesAreLeftAlone) {
  TempDir dir;
  std::filesystem::create_directory(dir / "old");
  ::chmod((dir / "old").c_str(), 0755);
  // Two levels are missing here, and both have to be made with the private mode, not just the last
  // one.
  ASSERT_TRUE(create_private_dirs(dir / "old/new1/new2").ok());
  EXPECT_EQ(mode_of(dir / "old"), 0755u);
  EXPECT_EQ(mode_of(dir / "old/new1"), 0700u);
  EXPECT_EQ(mode_of(dir / "old/new1/new2"), 0700u);
  // Folders that already exist are a success, so a caller may repeat the call.
  ASSERT_TRUE(create_private_dirs(dir / "old/new1/new2").ok());
  // An empty path, such as parent_path() gives for a bare file name, is a success too.
  EXPECT_TRUE(create_private_dirs("").ok());
}

TEST(CreatePrivateDirs, AFileInTheWayIsTheSystemError) {
  TempDir dir;
  write_file(dir / "f", "x");
  auto e = create_private_dirs(dir / "f/sub");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message(), "Not a directory");
}

TEST(WriteFileAtomically, ReplacesTheContentAndLeavesAPrivateFileAndNoTemporary) {
  TempDir dir;
  auto file = dir / "settings.json";
  // Longer than the new text, so that writing over the old bytes without cutting the file would
  // leave a tail and fail the comparison.
  write_file(file, "old content that is longer");
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(write_file_atomically(file, "new", Durability::synced).ok());
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(mode_of(file), 0600u);
  // Counts what is left in the folder: a temporary file that stayed behind would make it two.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(WriteFileAtomically, AProcessKilledBeforeTheRenameLeavesTheOldFileIntact) {
  TempDir dir;
  auto file = dir / "settings.json";
  write_file(file, "{\n  \"old\": true\n}");
  // The child has its own memory but shares the folder. It leaves through _exit, which runs no
  // destructors, so its copy of the TempDir object does nothing to the folder the parent still
  // reads.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Dies the hard way once the new text is on disk under its temporary name.
    // The hook ends the process before any outcome: there is none to check.
    ignore_status(write_file_atomically(file, "{\n  \"new\": true\n}", Durability::synced, [] { ::_exit(3); }));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 3 comes only from the hook. A write that returned without reaching it would end in
  // _exit(0), and the check of the old content would then prove nothing.
  ASSERT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(read_file(file), "{\n  \"old\": true\n}");
}

TEST(WriteFileAtomically, AMissingFolderIsAnErrorAndWritesNothing) {
  TempDir dir;
  auto e = write_file_atomically(dir / "missing/settings.json", "x", Durability::synced);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message(), "No such file or directory");
}

TEST(MoveAside, RenamesWithTheUtcStampAndNeverOverwritesAnEarlierCopy) {
  TempDir dir;
  auto file = dir / "brelmor-client.json";
  // 2026-10-04T12:34:56Z
  auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1791117296));
  write_file(file, "first");
  // Both calls get the same time, so the second one finds its name taken and has to add ".1".
  auto first = move_aside(file, when);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->filename(), "brelmor-client.json.invalid-20261004-123456");
  EXPECT_FALSE(std::filesystem::exists(file));
  write_file(file, "second");
  auto second = move_aside(file, when);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), "brelmor-client.json.invalid-20261004-123456.1");
  EXPECT_EQ(read_file(*first), "first");
  EXPECT_EQ(read_file(*second), "second");
}

}  // namespace
}  // namespace brelmor::client::files
