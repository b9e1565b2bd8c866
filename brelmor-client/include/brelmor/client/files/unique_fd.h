// UniqueFd: the one owner of a file descriptor, which closes it once when
// it goes. It moves and never copies, so no two owners can close the same
// number (a second close could hit a descriptor opened meanwhile).
#pragma once

#include <unistd.h>

#include <utility>

namespace brelmor::client::files {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  // The descriptor, or -1 when none is held.
  int get() const { return fd_; }

  // Closes now, for a caller that needs close's outcome (a write is only
  // known to be whole once close succeeds): 0, or -1 with errno set. The
  // descriptor is given up either way.
  int close() { return ::close(std::exchange(fd_, -1)); }

  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

  // Gives the descriptor up without closing it, to an owner that closes it
  // itself (fdopendir's DIR).
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace brelmor::client::files
