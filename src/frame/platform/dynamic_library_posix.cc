/*
 * Loads shared libraries with dlopen and finds the program's folder through /proc.
 */
#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "frame/platform/dynamic_library.h"

namespace mc::frame {

const char* const kCurlLibrary = "libcurl.so.4";
const char* const kZlibLibrary = "libz.so.1";

Result<void*> OpenDynamicLibrary(const std::string& name) {
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Reading dlerror clears it, so the one result is kept and tested.
    const char* reason = ::dlerror();
    return Error::Failed(reason ? reason : name + ": cannot be loaded");
  }
  return handle;
}

void* FindSymbol(void* library, const char* name) {
  return ::dlsym(library, name);
}

Result<std::string> ProgramFolder() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return Error::Failed("cannot find the program's folder: " + ec.message());
  }
  return self.parent_path().string();
}

}  // namespace mc::frame
