#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "brelmor/core/log.h"
#include "glib_log_bridge.h"
#include "main_window.h"
#include "shell.h"

namespace brelmor::shell {
namespace {

constexpr size_t kConfigThreadStack = 8u * 1024 * 1024;

struct ConfigJob {
  std::optional<ShellConfig> config;
};

void* build_config_job(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  auto built = build_shell_config();
  // A broken built-in configuration is a broken build: stop at once, from
  // this thread, as nothing sensible can run without it.
  if (!built) fatal("La configuration intégrée du poste n'a pas pu être construite : " + built.error());
  job->config = std::move(*built);
  return nullptr;
}

// Builds the configuration on a thread of its own with an explicit 8 MiB
// stack and waits for it.
ShellConfig build_config_on_own_thread() {
  ConfigJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, build_config_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return std::move(*job.config);
}

}  // namespace

void prepare_process_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
  // Writing the log into a closed pipe must fail, not end the process.
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);
}

void fatal(const std::string& line) {
  std::fflush(stdout);
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  // Threads of GTK and WebKit may be running: leave without tearing down.
  _exit(kFatalExitStatus);
}

void run_program(StartClientFn start) {
  prepare_process_streams();
  log::install(log::config_from_env());
  install_glib_log_bridge();
  ShellConfig config = build_config_on_own_thread();
  run_shell(std::move(config), std::move(start));
}

}  // namespace brelmor::shell
