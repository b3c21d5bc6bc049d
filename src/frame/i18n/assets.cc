#include "frame/i18n/assets.h"

#include <algorithm>

#include "frame/platform/zlib_api.h"
#include "util/format.h"

namespace mc::frame {
namespace {

std::string canonicalName(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

const BuiltinAsset* find(const std::string& name) {
  for (size_t i = 0; i < kBuiltinAssetCount; ++i) {
    if (name == kBuiltinAssets[i].name) return &kBuiltinAssets[i];
  }
  return nullptr;
}

// Owns a zlib inflate stream.
class Inflater {
 public:
  explicit Inflater(const ZlibApi& zlib) : zlib_(zlib) {}
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (ready_) zlib_.inflateEnd(&stream_);
  }
  // 16 + MAX_WBITS: gzip framing only.
  bool Init() {
    return ready_ = zlib_.InflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
  }
  z_stream& stream() { return stream_; }

 private:
  const ZlibApi& zlib_;
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

Result<std::string> Gunzip(std::string_view name,
                           std::span<const unsigned char> compressed) {
  const auto failed = [&](std::string_view reason) {
    return Error::Failed(util::Format("Read %q: %v", name, reason));
  };
  auto zlib = LoadZlibApi();
  if (!zlib) return failed(zlib.error().Text());
  Inflater inflater(**zlib);
  if (!inflater.Init()) return failed("gzip: cannot start decompression");
  z_stream& s = inflater.stream();
  s.next_in = const_cast<Bytef*>(compressed.data());
  s.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  unsigned char buf[16384];
  for (;;) {
    s.next_out = buf;
    s.avail_out = sizeof buf;
    const int rc = (*zlib)->inflate(&s, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(buf), sizeof buf - s.avail_out);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && s.avail_in == 0) return failed("unexpected EOF");
    if (rc != Z_OK) {
      return failed(std::string("gzip: ") +
                    (s.msg != nullptr ? s.msg : "invalid data"));
    }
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
