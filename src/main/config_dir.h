// Where the program keeps its settings, and how that folder is made private.
//
// The configuration base folder is XDG_CONFIG_HOME when it is an absolute
// path, else ".config" under the home folder (HOME when set and not empty,
// else the home folder of the user's entry in the user database); when none
// of these is known there is no base folder. The program's folder is the base
// joined with its identifier.
#pragma once

#include <optional>
#include <string>

namespace brelmor::shell {

// What the rule looks at; an absent member means "unset".
struct ConfigDirInputs {
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> home;
  std::optional<std::string> user_database_home;
};

// The rule itself, with no access to the environment.
std::optional<std::string> config_base_dir(const ConfigDirInputs& inputs);

// The inputs of this process: its environment and the user database entry of
// its real user id.
ConfigDirInputs config_dir_inputs_from_process();

// base joined with name, with a single separator.
std::string join_path(const std::string& base, const std::string& name);

// Creates `path` with every missing parent. Parents get the usual rights
// (0777 less the umask); the folder itself is private to its owner (0700),
// and an existing folder is narrowed to 0700 as well. Returns the error text,
// or nullopt on success.
std::optional<std::string> create_private_folder(const std::string& path);

}  // namespace brelmor::shell
