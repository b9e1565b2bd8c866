/*
 * Works out everything the main window needs before any widget exists. The steps run in a fixed
 * order: find the base folder, create the private one, derive the file paths, start the client,
 * then check the address and the secret it returned. The first failure ends the sequence, and the
 * plan is returned only when all checks pass. Failures after a successful start also name the
 * session file, which the caller deletes.
 */
#include "setup_hook.h"

#include <glib.h>

namespace brelmor::shell {
namespace {

// The secret goes into a cookie value: it must be plain text without the
// separators of a Cookie header.
bool valid_token(const std::string& token) {
  if (token.empty() || token.size() > 256) return false;
  for (char c : token) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Expected<std::pair<std::string, std::string>, std::string> window_url(const std::string& address) {
  std::string url = "http://" + address + "/";
  GError* error = nullptr;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    std::string text = error ? error->message : "adresse invalide";
    if (error) g_error_free(error);
    return Unexpected{text};
  }
  // Owned by the URI, hence the copy before the unref. An IPv6 host comes back without its
  // brackets, which is why ':' is accepted below.
  const char* host = g_uri_get_host(uri);
  std::string h = host ? host : "";
  // -1 when the address names no port, which the check below refuses along with 0.
  int port = g_uri_get_port(uri);
  std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
  bool plain = g_uri_get_userinfo(uri) == nullptr && g_uri_get_query(uri) == nullptr &&
               g_uri_get_fragment(uri) == nullptr;
  g_uri_unref(uri);
  for (char c : h) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
              c == ':';
    if (!ok) h.clear();
  }
  // The address must be a host and a port, nothing that would turn the URL
  // into another path or another site.
  if (h.empty() || port <= 0 || path != "/" || !plain)
    return Unexpected{"adresse d'écoute invalide : " + address};
  return std::make_pair(url, h);
}

Expected<MainWindowPlan, SetupFailure> prepare_main_window(const std::string& identifier,
                                                           const ConfigDirInputs& inputs,
                                                           const StartClientFn& start) {
  auto base = config_base_dir(inputs);
  if (!base) return Unexpected{SetupFailure{"unknown path", ""}};
  MainWindowPlan plan;
  plan.config_dir = join_path(*base, identifier);
  if (auto err = create_private_folder(plan.config_dir)) return Unexpected{SetupFailure{*err, ""}};
  plan.settings_path = join_path(plan.config_dir, kSettingsFileName);
  plan.session_file = join_path(plan.config_dir, kSessionFileName);
  plan.cookie_file = join_path(plan.config_dir, kCookieFileName);

  // Port 0 in kListenAddress asks the system for a free port, so the URL must be built from the
  // address returned, not from the constant.
  StartResult started = start(plan.settings_path, kListenAddress);
  if (!started) return Unexpected{SetupFailure{started.error(), ""}};

  auto url = window_url(started->address);
  if (!url) return Unexpected{SetupFailure{url.error(), plan.session_file}};
  plan.url = url->first;
  plan.host = url->second;
  if (!valid_token(started->session_token))
    return Unexpected{SetupFailure{"secret de session local invalide", plan.session_file}};
  plan.session_token = started->session_token;
  plan.finish = started->finish;
  return plan;
}

}  // namespace brelmor::shell
