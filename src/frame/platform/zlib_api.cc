/*
 * Opens a zlib library at run time, fills a table with the addresses of its functions, and gives
 * the whole process one shared copy of that table.
 */
#include "frame/platform/zlib_api.h"

#include "frame/platform/dynamic_library.h"

namespace mc::frame {

Result<ZlibApi> LoadZlibApiFrom(const std::string& library) {
  Result<void*> handle = OpenDynamicLibrary(library);
  if (!handle) {
    return Error::Failed("cannot load the compression library: " +
                         handle.error().Text());
  }
  ZlibApi api{};
  std::string missing;
  auto find = [&](auto& fn, const char* name) {
    FindFunction(*handle, name, fn, &missing);
  };
  find(api.inflateInit2_, "inflateInit2_");
  find(api.inflate, "inflate");
  find(api.inflateEnd, "inflateEnd");
  // One string collects the outcome of the three lookups, so a single test after them keeps an
  // incomplete table from being returned.
  if (!missing.empty()) {
    return Error::Failed("cannot load the compression library: " + library +
                         " lacks " + missing);
  }
  return api;
}

Result<const ZlibApi*> LoadZlibApi() {
  // Never destroyed: a reader may still inflate while the process exits.
  static const Result<ZlibApi>* const kLoaded =
      new Result<ZlibApi>(LoadZlibApiFrom(kZlibLibrary));
  if (!*kLoaded) return kLoaded->error();
  return &kLoaded->value();
}

}  // namespace mc::frame
