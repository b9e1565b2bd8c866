// Embedded assets: every file of the web interface, built into the program.
//
// The bytes live in the program's read-only data for its whole life: a
// caller may hand them to the network without copying them. Nothing is read
// from disk at run time. Routes are listed in the order the router registers
// them: the asset table (libraries, then the page's modules in the order of
// its script tags), the three fonts, the theme script and style sheet, then
// "/" and "/config", which share the same bytes.
#pragma once

#include <span>
#include <string_view>

namespace brelmor::client::ui {

inline constexpr std::string_view kJavaScriptType = "application/javascript; charset=utf-8";
inline constexpr std::string_view kCssType = "text/css; charset=utf-8";
inline constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
inline constexpr std::string_view kWoff2Type = "font/woff2";

struct EmbeddedAsset {
  std::string_view path;          // request path, without query
  std::string_view content_type;  // value of the Content-Type header
  std::string_view bytes;         // the file, byte for byte
};

// The rows of the asset table, in table order.
std::span<const EmbeddedAsset> embedded_asset_table();

// Every built-in route, in registration order (the table's rows first).
std::span<const EmbeddedAsset> embedded_routes();

// The route serving `path`; a query ("?…") is ignored. Null when no built-in
// file has that path.
const EmbeddedAsset* find_asset(std::string_view path);

}  // namespace brelmor::client::ui
