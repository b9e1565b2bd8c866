#include "main_window.h"

#include <glib-unix.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>

#include "brelmor/core/log.h"
#include "session_cookie.h"
#include "setup_hook.h"
#include "shell.h"

namespace brelmor::shell {
namespace {

constexpr const char* kLogTarget = "brelmor::shell";

// What the event loop's callbacks share; lives until the process ends.
struct ShellState {
  ShellConfig config;
  StartClientFn start;
  MainWindowPlan plan;
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
  bool started = false;
};

[[noreturn]] void setup_failed(const std::string& text) {
  fatal("Failed to setup app: error encountered during setup hook: " + text);
}

GdkPixbuf* pixbuf_of(const RgbaPicture& pic) {
  GBytes* bytes = g_bytes_new(pic.rgba.data(), pic.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, pic.width, pic.height,
                                                pic.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// The shell's own origin serves its embedded files (the boot page) and
// nothing else; it offers the page no command.
void serve_embedded(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<ShellState*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto found = embedded_file(state->config, path ? path : "");
  if (!found) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", "introuvable");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(found->data(), found->size(), nullptr);
  webkit_uri_scheme_request_finish(request, stream, found->size(), "text/html");
  g_object_unref(stream);
}

void on_window_destroyed(GtkWidget*, gpointer) { gtk_main_quit(); }

// The cookie file and what SQLite may leave beside it.
void remove_cookie_files(const std::string& file) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) unlink((file + suffix).c_str());
}

// SIGTERM and SIGINT end the program as closing its window does: the loop
// ends, the session file goes, the status is 0. GLib delivers them on the
// main loop, so nothing runs inside a signal handler.
gboolean on_stop_signal(gpointer) {
  log::info(kLogTarget, "Signal d'arrêt reçu");
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

void on_cookie_added(GObject* source, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<ShellState*>(data);
  GError* error = nullptr;
  if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
    std::string text = error ? error->message : "cookie refusé";
    if (error) g_error_free(error);
    unlink(state->plan.session_file.c_str());
    remove_cookie_files(state->plan.cookie_file);
    setup_failed("cookie de session : " + text);
  }
  // The cookie is in the store: only now may the page be asked for.
  gtk_widget_show_all(state->window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(state->view), state->plan.url.c_str());
  log::info(kLogTarget, "Fenêtre principale ouverte", {{"url", state->plan.url}});
}

void build_main_window(ShellState* state) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (window == nullptr) setup_failed("impossible de créer la fenêtre");
  gtk_window_set_role(GTK_WINDOW(window), "main");
  gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
  // GTK holds the minimum itself as well, with or without a window manager.
  GdkGeometry hints{};
  hints.min_width = kWindowMinWidth;
  hints.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

  GtkWidget* view = webkit_web_view_new();
  if (view == nullptr) setup_failed("impossible de créer la vue web");
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), nullptr);
  state->window = window;
  state->view = view;

  SessionCookie cookie = make_session_cookie(state->plan.host, state->plan.session_token);
  WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(WEBKIT_WEB_VIEW(view));
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data);
  // WebKit restarts its network process when that one dies, and the new one
  // knows only the cookies of its cookie file: the session cookie is kept
  // there for the run, in the private folder, so the page keeps reaching
  // the local API. The file starts empty and private, and goes at the end.
  remove_cookie_files(state->plan.cookie_file);
  int fd = open(state->plan.cookie_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  webkit_cookie_manager_set_persistent_storage(cookies, state->plan.cookie_file.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  webkit_cookie_manager_add_cookie(cookies, cookie.get(), nullptr, on_cookie_added, state);
}

// The setup hook: runs once, when the event loop is ready.
gboolean setup_app(gpointer data) {
  auto* state = static_cast<ShellState*>(data);
  auto plan = prepare_main_window(state->config.identifier, config_dir_inputs_from_process(), state->start);
  if (!plan) {
    if (!plan.error().session_file_to_remove.empty()) unlink(plan.error().session_file_to_remove.c_str());
    setup_failed(plan.error().text);
  }
  state->plan = std::move(*plan);
  state->started = true;
  build_main_window(state);
  return G_SOURCE_REMOVE;
}

}  // namespace

void run_shell(ShellConfig config, StartClientFn start) {
  if (!gtk_init_check(nullptr, nullptr)) fatal("Failed to initialize gtk backend!");
  auto* state = new ShellState{std::move(config), std::move(start), {}, nullptr, nullptr, false};
  g_set_application_name(state->config.product_name.c_str());
  GdkPixbuf* icon = pixbuf_of(state->config.default_window_icon);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), kAppScheme, serve_embedded, state,
                                         nullptr);

  g_unix_signal_add(SIGTERM, on_stop_signal, nullptr);
  g_unix_signal_add(SIGINT, on_stop_signal, nullptr);
  g_idle_add(setup_app, state);
  gtk_main();

  if (state->started) {
    unlink(state->plan.session_file.c_str());
    remove_cookie_files(state->plan.cookie_file);
    if (state->plan.finish) state->plan.finish();
  }
  log::info(kLogTarget, "Fenêtre fermée, fin du programme");
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace brelmor::shell
