// child_state: a child process of the test looked at without reaping it.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>

namespace brelmor::client::testing {

// The child has ended: it is a zombie, or already reaped.
inline bool child_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 || info.si_pid == pid;
}

// The child has been reaped: a zombie is still our child, a reaped one is
// none (ECHILD).
inline bool child_reaped(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

}  // namespace brelmor::client::testing
