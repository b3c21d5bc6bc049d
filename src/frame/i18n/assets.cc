/*
 * Finds files in the table built into the program and inflates them on request. Asset and
 * AssetInfo share one lookup, which turns backslashes into slashes and then wants an exact match.
 * Asset goes on to Gunzip and wraps its error; the result is not cached, so each call inflates
 * again.
 */
#include "frame/i18n/assets.h"

#include <algorithm>
#include <limits>

#include "frame/platform/inflate.h"
#include "util/format.h"

namespace mc::frame {
namespace {

std::string canonicalName(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Null when no entry matches; otherwise the pointer leads into the table itself and is not the
// caller's to free.
const BuiltinAsset* find(const std::string& name) {
  for (size_t i = 0; i < kBuiltinAssetCount; ++i) {
    if (name == kBuiltinAssets[i].name) return &kBuiltinAssets[i];
  }
  return nullptr;
}

}  // namespace

Result<std::string> Gunzip(std::string_view name,
                           std::span<const unsigned char> compressed) {
  // The catalogues are built into the program, so their size needs no
  // bound beyond what memory holds.
  auto out = InflateAll(
      std::string_view(reinterpret_cast<const char*>(compressed.data()),
                       compressed.size()),
      Framing::kGzip, std::numeric_limits<size_t>::max());
  if (!out) {
    return Error::Failed(util::Format("Read %q: %v", name, out.error()));
  }
  return out;
}

Result<std::string> Asset(std::string_view name) {
  const std::string canonical = canonicalName(name);
  const BuiltinAsset* asset = find(canonical);
  if (asset == nullptr) {
    return Error::Failed(util::Format("Asset %s not found", name));
  }
  Result<std::string> bytes =
      Gunzip(canonical, {asset->data, asset->data_size});
  if (!bytes) {
    // Both texts are kept: the outer names the asset as the caller wrote it, the inner in its
    // slash form.
    return Error::Failed(
        util::Format("Asset %s can't read by error: %v", name, bytes.error()));
  }
  return bytes;
}

Result<AssetFileInfo> AssetInfo(std::string_view name) {
  const BuiltinAsset* asset = find(canonicalName(name));
  if (asset == nullptr) {
    return Error::Failed(util::Format("AssetInfo %s not found", name));
  }
  // Nothing is inflated here: the size is the one recorded in the table, and the name comes back
  // with the table's slashes.
  return AssetFileInfo{asset->name, static_cast<int64_t>(asset->size),
                       asset->mode, asset->mod_time};
}

std::vector<std::string> AssetNames() {
  std::vector<std::string> names;
  for (size_t i = 0; i < kBuiltinAssetCount; ++i) {
    names.emplace_back(kBuiltinAssets[i].name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace mc::frame
