/*
 * Routes GLib's structured log records into the program's logger. Once the writer is installed,
 * GLib calls it with a level and an array of key/value fields; it picks out the domain and the
 * text, translates level and domain, and emits the line if the logger's filter accepts it.
 */
#include "glib_log_bridge.h"

#include <glib.h>

#include <cstring>

namespace brelmor::shell {
namespace {

GLogWriterOutput write_to_logger(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
  const char* domain = nullptr;
  std::string_view message;
  for (gsize i = 0; i < n_fields; ++i) {
    // A negative length marks a NUL-terminated string, the only form accepted for the domain.
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0) {
      domain = static_cast<const char*>(fields[i].value);
    } else if (std::strcmp(fields[i].key, "MESSAGE") == 0) {
      const char* v = static_cast<const char*>(fields[i].value);
      message = fields[i].length < 0 ? std::string_view(v) : std::string_view(v, fields[i].length);
    }
  }
  log::Level lvl = level_of_glib(level);
  std::string target = target_of_glib_domain(domain);
  if (log::enabled(lvl, target)) log::emit(lvl, target, message);
  // Returned for filtered messages too, so that GLib does not treat them as unhandled and print
  // them itself.
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

log::Level level_of_glib(int glib_level) {
  // The value is a bit mask that may carry flags such as G_LOG_FLAG_FATAL, so bits are tested,
  // most severe first.
  if (glib_level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return log::Level::error;
  if (glib_level & G_LOG_LEVEL_WARNING) return log::Level::warn;
  if (glib_level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return log::Level::info;
  return log::Level::debug;
}

std::string target_of_glib_domain(const char* domain) {
  if (domain == nullptr || *domain == '\0') return "glib";
  std::string t(domain);
  for (char& c : t) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == ':' || c == '-' || c == '.';
    if (!ok) c = '_';
  }
  return t;
}

void install_glib_log_bridge() { g_log_set_writer_func(write_to_logger, nullptr, nullptr); }

}  // namespace brelmor::shell
