// The shell's fixed configuration: who the application is, its icons, the
// one page the shell serves itself, and what pages may ask of the shell
// (nothing). Built once at start and never changed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/core/result.h"

namespace brelmor::shell {

struct PackageInfo {
  std::string name;
  std::string version;
  int version_major = 0;
  int version_minor = 0;
  int version_patch = 0;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Raw pixels: 4 bytes per pixel (red, green, blue, alpha), rows from the top.
struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_folder;
  std::vector<std::string> icon_files;
  PackageInfo package;
  RgbaPicture default_window_icon;
  // Request path -> content; the one entry is the boot page.
  std::map<std::string, std::string_view> embedded_frontend;
  // Commands of the shell that pages are allowed to call: none.
  std::vector<std::string> allowed_commands;
};

// Builds the record; safe to call on any thread. Fails only when the built-in
// icon cannot be decoded.
Expected<ShellConfig, std::string> build_shell_config();

// The embedded file the shell serves for a request path under its own
// origin ("/" is the boot page), or nullopt.
std::optional<std::string_view> embedded_file(const ShellConfig& config, std::string_view path);

// The built-in files, embedded at build time.
std::string_view boot_page();
std::string_view icon_32_png();

}  // namespace brelmor::shell
