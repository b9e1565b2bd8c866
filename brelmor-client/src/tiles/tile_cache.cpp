/*
 * Turns a tile's layer and coordinates into a file path, and reads, stores and marks such files.
 * Request text becomes bounded numbers first, and the path is built from these and a layer found
 * in a fixed list. Storing creates the folders it needs, and touching a file moves the
 * modification time by which the purge ranks tiles.
 */
#include "brelmor/client/tiles/tile_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "brelmor/client/files/own_files.h"

namespace brelmor::client::tiles {

namespace fs = std::filesystem;

namespace {

// Plain ASCII ranges, so the locale plays no part.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::optional<uint32_t> parse_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Tested at each digit, so `v` still fits 32 bits before the next step and the 64-bit product
    // cannot overflow. "4294967295" passes; "4294967296" is refused on its last digit.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace

std::optional<uint32_t> parse_u32(std::string_view text) {
  // One plus sign is accepted: "+7" gives 7, while "+" and "++7" give nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_digits(text);
}

// Reads the number before the first dot and checks what follows: "12" and "12.png" give 12, but
// "12.", "12.a.b" and "+12" give nothing.
std::optional<uint32_t> tile_y_number(std::string_view segment) {
  const size_t dot = segment.find('.');
  if (dot != std::string_view::npos) {
    const std::string_view suffix = segment.substr(dot + 1);
    if (suffix.empty() || suffix.size() > 10 || !std::all_of(suffix.begin(), suffix.end(), is_alnum))
      return std::nullopt;
  }
  return parse_digits(segment.substr(0, dot));
}

std::optional<fs::path> tile_cache_path(const fs::path& data_dir, std::string_view layer, uint32_t z, uint32_t x,
                                        uint32_t y) {
  if (std::find(kTileLayers.begin(), kTileLayers.end(), layer) == kTileLayers.end()) return std::nullopt;
  if (z > kMaxZoom) return std::nullopt;
  // The grid doubles with each zoom level: at zoom 3 it has 8 tiles a side, so `x` and `y` run
  // from 0 to 7.
  const uint64_t side = uint64_t{1} << z;
  if (x >= side || y >= side) return std::nullopt;
  return data_dir / "tiles" / std::string(layer) / std::to_string(z) / std::to_string(x) / std::to_string(y);
}

// Tile files are named by their number alone, so a leading dot cannot belong to one.
bool is_temporary_tile_name(std::string_view file_name) { return !file_name.empty() && file_name.front() == '.'; }

http::Response tile_response(std::string bytes) {
  // A JPEG starts with the bytes FF D8; other content is announced as PNG.
  const bool jpeg = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                    static_cast<unsigned char>(bytes[1]) == 0xD8;
  http::Response r{http::beast_http::status::ok, 11};
  r.set(http::beast_http::field::content_type, jpeg ? "image/jpeg" : "image/png");
  r.set(http::beast_http::field::cache_control, "max-age=86400");
  r.set("x-content-type-options", "nosniff");
  r.body() = std::move(bytes);
  // Sets the content length from the body, so it must come after the body is in place.
  r.prepare_payload();
  return r;
}

// Moves the modification time to now and leaves the access time alone. A failure is ignored: the
// tile just keeps its older rank in the purge.
void touch_file(const fs::path& path) {
  files::UniqueFd f = files::open_no_follow(path, O_WRONLY | O_APPEND);
  if (f.get() < 0) return;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  (void)::futimens(f.get(), times);
}

std::optional<std::string> read_cached_tile(const fs::path& path) {
  // Not following a link and not waiting on a pipe: only a regular file of
  // our own is a tile.
  auto f = files::open_own_file(path, O_RDONLY);
  if (!f) return std::nullopt;
  auto bytes = files::read_up_to(f->get());
  // An empty file counts as no tile, so the caller fetches it again.
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::move(*bytes);
}

Status store_cached_tile(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return Error(ec.message());
  // A cached tile lost in a crash is fetched again: not worth a disk flush.
  return files::write_file_atomically(path, bytes, files::Durability::unsynced);
}

}  // namespace brelmor::client::tiles
