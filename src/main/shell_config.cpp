/*
 * Builds the shell's fixed configuration and looks up its embedded pages. The built-in icon is
 * decoded into packed RGBA bytes, which the window code later wraps as a pixbuf; a decoding
 * failure is the one error the build can return. Embedded files are stored under absolute paths,
 * and lookups use the same form.
 */
#include "shell_config.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace brelmor::shell {
namespace {

Expected<RgbaPicture, std::string> decode_png(std::string_view png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return Unexpected{std::string("lecteur PNG indisponible")};
  GError* error = nullptr;
  // Closing is tried only after a successful write, and it is the step that reports a truncated
  // image.
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error) &&
            gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string text = error ? error->message : "image illisible";
    if (error) g_error_free(error);
    g_object_unref(loader);
    return Unexpected{text};
  }
  // Still owned by the loader, so the loader is released only after the pixels have been copied,
  // and the pixbuf is not unreferenced separately.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  RgbaPicture pic;
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
    g_object_unref(loader);
    return Unexpected{std::string("format d'image inattendu")};
  }
  pic.width = gdk_pixbuf_get_width(pixbuf);
  pic.height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // Rows may end in padding: three RGB pixels take 9 bytes but may sit in a 12-byte row, so each
  // row start is computed from the stride, not from the width.
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  pic.rgba.reserve(static_cast<size_t>(pic.width) * pic.height * 4);
  for (int y = 0; y < pic.height; ++y) {
    const guchar* row = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < pic.width; ++x) {
      const guchar* p = row + static_cast<size_t>(x) * channels;
      pic.rgba.push_back(p[0]);
      pic.rgba.push_back(p[1]);
      pic.rgba.push_back(p[2]);
      // A picture without alpha becomes fully opaque; the output has four bytes per pixel and no
      // row padding.
      pic.rgba.push_back(channels == 4 ? p[3] : 255);
    }
  }
  g_object_unref(loader);
  return pic;
}

}  // namespace

Expected<ShellConfig, std::string> build_shell_config() {
  ShellConfig c;
  c.product_name = "Brelmor";
  c.version = "1.7.2";
  c.identifier = "fr.zerlon.brelmor";
  c.frontend_folder = "ui";
  c.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.png",
                  "icons/icon.ico"};
  c.package.name = c.product_name;
  c.package.version = c.version;
  // Written by hand, not parsed from the version string: change them together.
  c.package.version_major = 1;
  c.package.version_minor = 7;
  c.package.version_patch = 2;
  c.package.authors = "Équipe Brelmor <brelmor@zerlon.fr>";
  c.package.description = "Brelmor — poste de bord tactique maritime (client lourd)";
  c.package.package_name = "brelmor-desktop";
  auto icon = decode_png(icon_32_png());
  if (!icon) return Unexpected{"icône 32x32 : " + icon.error()};
  c.default_window_icon = std::move(*icon);
  c.embedded_frontend.emplace("/index.html", boot_page());
  return c;
}

std::optional<std::string_view> embedded_file(const ShellConfig& config, std::string_view path) {
  // An empty path and "/" both mean the boot page; any other path must match a key exactly,
  // leading slash included.
  if (path.empty() || path == "/") path = "/index.html";
  auto found = config.embedded_frontend.find(std::string(path));
  if (found == config.embedded_frontend.end()) return std::nullopt;
  // A view, not a copy: serve_embedded streams straight from these bytes, so they must outlive the
  // request.
  return found->second;
}

}  // namespace brelmor::shell
