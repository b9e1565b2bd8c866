// The raw rows that the build generates from assets/embedded-assets.txt: for
// each route its group, path, content type and the bounds of its bytes.
#pragma once

#include <cstddef>

namespace brelmor::client::ui::detail {

enum class AssetGroup { kTable, kFont, kTheme, kIndex };

struct RawAsset {
  AssetGroup group;
  const char* path;
  const char* content_type;
  const unsigned char* begin;
  const unsigned char* end;
};

extern const RawAsset kRawAssets[];
extern const std::size_t kRawAssetCount;

}  // namespace brelmor::client::ui::detail
