#include "config_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brelmor::shell {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> user_database_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr) return std::nullopt;
  return std::string(found->pw_dir);
}

std::string folder_error(const std::string& path, int err) {
  return "Impossible de créer le dossier " + path + " : " + std::strerror(err);
}

}  // namespace

std::optional<std::string> config_base_dir(const ConfigDirInputs& in) {
  if (in.xdg_config_home && !in.xdg_config_home->empty() && (*in.xdg_config_home)[0] == '/')
    return *in.xdg_config_home;
  if (in.home && !in.home->empty()) return join_path(*in.home, ".config");
  if (in.user_database_home && !in.user_database_home->empty())
    return join_path(*in.user_database_home, ".config");
  return std::nullopt;
}

ConfigDirInputs config_dir_inputs_from_process() {
  ConfigDirInputs in;
  in.xdg_config_home = env("XDG_CONFIG_HOME");
  in.home = env("HOME");
  // The user database is only asked when the environment does not answer.
  if (!(in.home && !in.home->empty())) in.user_database_home = user_database_home();
  return in;
}

std::string join_path(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  std::string out = base;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out != "/") out += '/';
  return out + name;
}

std::optional<std::string> create_private_folder(const std::string& path) {
  if (path.empty()) return folder_error(path, ENOENT);
  // Walk the prefixes: every parent with the usual rights, the last one 0700.
  size_t pos = 0;
  while (true) {
    size_t slash = path.find('/', pos);
    std::string prefix = path.substr(0, slash);
    bool last = slash == std::string::npos || path.find_first_not_of('/', slash) == std::string::npos;
    if (!prefix.empty()) {
      if (mkdir(prefix.c_str(), last ? 0700 : 0777) != 0) {
        int err = errno;
        struct stat st;
        bool is_dir = err == EEXIST && stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!is_dir && (last || err != EEXIST)) return folder_error(prefix, err);
        if (is_dir && last && st.st_uid == geteuid() && (st.st_mode & 07777) != 0700) {
          // A folder left by an earlier version with wider rights: the
          // settings and the session secret must not be readable by others.
          chmod(prefix.c_str(), 0700);
        }
      } else if (last) {
        // mkdir honours the umask, which can only narrow 0700; set it anyway
        // so that the folder never depends on it.
        chmod(prefix.c_str(), 0700);
      }
    }
    if (last) return std::nullopt;
    pos = slash + 1;
  }
}

}  // namespace brelmor::shell
