#ifndef MC_FRAME_I18N_ASSETS_H_
#define MC_FRAME_I18N_ASSETS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mc::frame {

// A file built into the program, gzip-compressed. The table is generated at
// build time from src/frame/i18n/resources (gen_catalogues.py).
struct BuiltinAsset {
  const char* name;  // "i18n/resources/de_DE.all.json"
  const unsigned char* data;
  size_t data_size;
  size_t size;  // uncompressed
  uint32_t mode;
  int64_t mod_time;  // seconds since the epoch; fixed for reproducible builds
};
extern const BuiltinAsset kBuiltinAssets[];
extern const size_t kBuiltinAssetCount;

struct AssetFileInfo {
  std::string name;
  int64_t size;
  uint32_t mode;
  int64_t mod_time;
};

// The uncompressed bytes of a built-in file. Backslashes in name count as
// slashes. Fails with "Asset %s not found" or, for damaged data,
// "Asset %s can't read by error: %v".
Result<std::string> Asset(std::string_view name);
// The file information of a built-in file.
Result<AssetFileInfo> AssetInfo(std::string_view name);
// The names of all built-in files, in ascending order.
std::vector<std::string> AssetNames();

// Inflates gzip data of the asset called name; fails with "Read %q: %v".
Result<std::string> Gunzip(std::string_view name,
                           std::span<const unsigned char> compressed);

}  // namespace mc::frame

#endif  // MC_FRAME_I18N_ASSETS_H_
