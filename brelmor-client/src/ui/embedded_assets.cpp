/*
 * Turns the generated asset rows into EmbeddedAsset records on first use, then answers from that
 * one list: all of it, its leading table part, or a single record looked up by path with the query
 * cut off. The list does not change once built, so the spans and pointers handed out stay valid.
 */
#include "brelmor/client/ui/embedded_assets.h"

#include <vector>

#include "ui/embedded_asset_rows.h"

namespace brelmor::client::ui {
namespace {

struct Routes {
  std::vector<EmbeddedAsset> all;
  std::size_t table_rows = 0;
};

// Built once, on first use, so that no other file's static initialisation
// can see it half made.
const Routes& routes() {
  static const Routes r = [] {
    Routes out;
    out.all.reserve(detail::kRawAssetCount);
    for (std::size_t i = 0; i < detail::kRawAssetCount; ++i) {
      const detail::RawAsset& raw = detail::kRawAssets[i];
      out.all.push_back({raw.path, raw.content_type,
                         std::string_view(reinterpret_cast<const char*>(raw.begin),
                                          static_cast<std::size_t>(raw.end - raw.begin))});
      // Ends up one past the last table row, so the table rows must come first: a row of another
      // group before one of them would be counted in.
      if (raw.group == detail::AssetGroup::kTable) out.table_rows = i + 1;
    }
    return out;
  }();
  return r;
}

}  // namespace

std::span<const EmbeddedAsset> embedded_asset_table() {
  const Routes& r = routes();
  return std::span<const EmbeddedAsset>(r.all.data(), r.table_rows);
}

std::span<const EmbeddedAsset> embedded_routes() {
  const Routes& r = routes();
  return std::span<const EmbeddedAsset>(r.all.data(), r.all.size());
}

const EmbeddedAsset* find_asset(std::string_view path) {
  if (const auto q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
  for (const EmbeddedAsset& asset : routes().all) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace brelmor::client::ui
