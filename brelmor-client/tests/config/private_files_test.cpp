/*
 * Checks the file helpers beneath the settings: creating private folders, replacing a file in one
 * step, and moving a bad file out of the way. Each test works in its own temporary folder and
 * looks at what is left there: contents, modes and names. A forked child stands in for a program
 * that dies in mid-write.
 */
#include "brelmor/client/config/private_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.h"

namespace brelmor::client::config {
namespace {

using testing::mode_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Only folders the call creates get 0700; "old" keeps its 0755. Repeating the call on existing
// folders succeeds, and so does an empty path.
TEST(CreatePrivateDirs, NewFoldersAre0700AndExistingOnesAreLeftAlone) {
  TempDir dir;
  std::filesystem::create_directory(dir / "old");
  ::chmod((dir / "old").c_str(), 0755);
  ASSERT_TRUE(create_private_dirs(dir / "old/new1/new2").ok());
  EXPECT_EQ(mode_of(dir / "old"), 0755u);
  EXPECT_EQ(mode_of(dir / "old/new1"), 0700u);
  EXPECT_EQ(mode_of(dir / "old/new1/new2"), 0700u);
  ASSERT_TRUE(create_private_dirs(dir / "old/new1/new2").ok());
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
  // The old text is longer than the new one, so writing over it in place without truncation would
  // leave a visible tail.
  write_file(file, "old content that is longer");
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(write_file_atomically(file, "new", Durability::synced).ok());
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(mode_of(file), 0600u);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // One entry means that the temporary file has become the target and no stray copy remains.
  EXPECT_EQ(entries, 1u);
}

TEST(WriteFileAtomically, AProcessKilledBeforeTheRenameLeavesTheOldFileIntact) {
  TempDir dir;
  auto file = dir / "settings.json";
  write_file(file, "{\n  \"old\": true\n}");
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
  // Status 3 comes only from the hook, which proves the child died there; a write that skipped the
  // hook would end with 0.
  ASSERT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(read_file(file), "{\n  \"old\": true\n}");
}

// The missing folder is not created on the way: callers must have made it first.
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
  auto first = move_aside(file, when);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->filename(), "brelmor-client.json.invalid-20261004-123456");
  EXPECT_FALSE(std::filesystem::exists(file));
  write_file(file, "second");
  // The same instant gives the same stamp, so the name is already taken and the second copy gets
  // ".1".
  auto second = move_aside(file, when);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), "brelmor-client.json.invalid-20261004-123456.1");
  EXPECT_EQ(read_file(*first), "first");
  EXPECT_EQ(read_file(*second), "second");
}

}  // namespace
}  // namespace brelmor::client::config
