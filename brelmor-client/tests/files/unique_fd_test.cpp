/*
 * Checks which wrapper owns a descriptor after a move, a move assignment and an explicit close.
 * The tests note the raw numbers before the wrappers change hands, then ask the system whether
 * those numbers are still open.
 */
#include "brelmor/client/files/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>

namespace brelmor::client::files {
namespace {

// F_GETFD only reads flags and fails on a closed number. The answer holds as long as nothing
// opened since has been given the same number.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Each end of a new pipe, each owned by a wrapper.
std::pair<UniqueFd, UniqueFd> pipe_ends() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

TEST(UniqueFd, MovedFromWrapperDoesNotClose) {
  auto [read_end, write_end] = pipe_ends();
  const int fd = read_end.get();
  {
    UniqueFd taken(std::move(read_end));
    { UniqueFd gone = std::move(read_end); }  // the moved-from one holds nothing to close
    EXPECT_EQ(read_end.get(), -1);
    EXPECT_TRUE(is_open(fd));
    EXPECT_EQ(taken.get(), fd);
  }
  EXPECT_FALSE(is_open(fd));
}

TEST(UniqueFd, MoveAssignmentClosesWhatItHeldAndKeepsTheOther) {
  auto [a, b] = pipe_ends();
  const int fa = a.get(), fb = b.get();
  // The old descriptor of a has to be closed here, as no wrapper would know its number afterwards.
  a = std::move(b);
  EXPECT_FALSE(is_open(fa));
  EXPECT_TRUE(is_open(fb));
  EXPECT_EQ(a.get(), fb);
  EXPECT_EQ(b.get(), -1);
}

TEST(UniqueFd, ExplicitCloseGivesTheDescriptorUpOnce) {
  auto [a, b] = pipe_ends();
  const int fa = a.get();
  EXPECT_EQ(a.close(), 0);
  EXPECT_FALSE(is_open(fa));
  EXPECT_EQ(a.get(), -1);
}

}  // namespace
}  // namespace brelmor::client::files
