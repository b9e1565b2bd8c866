// reap_leftovers: runs a command as a child subreaper, so that every process
// the command starts, daemons that detach themselves included, stays below
// it; once the command has ended, whatever it left running is named, ended
// and counted as a failure.
//
//   reap_leftovers COMMAND [ARG...]
//
// Exit status: the command's own, or 1 when it succeeded but left processes
// behind. A process that ends on its own within a short grace period after
// the command is not a leftover (a server the tests stopped may still be
// closing).
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The parent of `pid`, or -1 when it is gone.
pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 4 > stat.size()) return -1;
  // After ") " come the state and the parent's pid.
  char state = 0;
  int ppid = -1;
  if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) != 2) return -1;
  if (state == 'Z') return -1;  // ended, only waiting to be reaped
  return ppid;
}

std::string command_line(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : text)
    if (c == '\0') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Every living process below this one.
std::vector<pid_t> descendants() {
  std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      if (*end != '\0' || pid <= 0) continue;
      const pid_t ppid = parent_of(static_cast<pid_t>(pid));
      if (ppid > 0) all.emplace_back(static_cast<pid_t>(pid), ppid);
    }
    closedir(proc);
  }
  std::set<pid_t> below{getpid()};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : all)
      if (below.count(ppid) && below.insert(pid).second) grew = true;
  }
  below.erase(getpid());
  return {below.begin(), below.end()};
}

void reap_ended() {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: reap_leftovers COMMAND [ARG...]\n");
    return 2;
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::fprintf(stderr, "reap_leftovers: cannot become a subreaper: %s\n", std::strerror(errno));
    return 2;
  }
  // The command gets the terminal's interrupt itself; this process waits.
  std::signal(SIGINT, SIG_IGN);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("reap_leftovers: fork");
    return 2;
  }
  if (child == 0) {
    std::signal(SIGINT, SIG_DFL);
    execvp(argv[1], argv + 1);
    std::perror("reap_leftovers: exec");
    _exit(127);
  }

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  // A grace period for what is still closing down.
  auto left = descendants();
  for (int i = 0; i < 50 && !left.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reap_ended();
    left = descendants();
  }
  if (left.empty()) return code;

  std::fprintf(stderr, "\n%zu process(es) left running by the tests, now ended:\n", left.size());
  for (pid_t pid : left) std::fprintf(stderr, "  %d %s\n", static_cast<int>(pid), command_line(pid).c_str());
  for (pid_t pid : left) kill(pid, SIGTERM);
  for (int i = 0; i < 20 && !left.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reap_ended();
    left = descendants();
  }
  for (pid_t pid : left) kill(pid, SIGKILL);
  reap_ended();
  return code != 0 ? code : 1;
}
