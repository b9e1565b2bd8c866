// The disk cache of map tiles: data_dir/tiles/<layer>/<z>/<x>/<y>, one file
// per tile holding the bytes the server sent, its modification time the
// time of its last use (the hourly purge removes the least recently used).
//
// A tile is written to a temporary file in its folder (a name starting with
// "." that no tile has) and renamed into place, so a reader or a crash never
// leaves a partly written tile under a tile's name.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brelmor/client/error.h"
#include "brelmor/client/http/message.h"

namespace brelmor::client::tiles {

inline constexpr std::array<std::string_view, 6> kTileLayers = {"osm", "sat", "dark", "seamark", "ign-plan",
                                                                "ign-ortho"};
inline constexpr uint32_t kMaxZoom = 22;
inline constexpr std::string_view kUnknownTile = "Tuile inconnue.";

// An unsigned 32-bit decimal: an optional "+", then digits, no overflow.
std::optional<uint32_t> parse_u32(std::string_view text);

// The number of a tile's last path segment: digits, optionally followed by
// "." and 1 to 10 ASCII letters or digits ("340", "340.png"); nothing else.
std::optional<uint32_t> tile_y_number(std::string_view segment);

// The cache file of a tile, or nullopt for a layer outside the six or
// coordinates out of range (z above 22, x or y not below 2^z).
std::optional<std::filesystem::path> tile_cache_path(const std::filesystem::path& data_dir, std::string_view layer,
                                                     uint32_t z, uint32_t x, uint32_t y);

// True for the name of a temporary file of the cache.
bool is_temporary_tile_name(std::string_view file_name);

// 200 with the tile: "image/jpeg" when it begins with FF D8, else
// "image/png"; Cache-Control "max-age=86400"; nosniff.
http::Response tile_response(std::string bytes);

// Sets the file's modification time to now, leaving its access time; opens
// the existing file for appending without creating it. Failures are ignored.
void touch_file(const std::filesystem::path& path);

// The bytes of a cached tile; nullopt when it is missing, unreadable, not a
// regular file, or empty. Blocking.
std::optional<std::string> read_cached_tile(const std::filesystem::path& path);

// Writes the tile through a temporary file renamed into place, creating its
// folders. Blocking. The error names the system's failure.
Status store_cached_tile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace brelmor::client::tiles
