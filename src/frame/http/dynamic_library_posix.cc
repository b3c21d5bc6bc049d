#include <dlfcn.h>

#include "frame/http/curl_api.h"
#include "frame/http/dynamic_library.h"

namespace mc::frame {

const char* const kCurlLibrary = "libcurl.so.4";

Result<void*> OpenDynamicLibrary(const std::string& name) {
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    return Error::Failed(reason ? reason : name + ": cannot be loaded");
  }
  return handle;
}

void* FindSymbol(void* library, const char* name) {
  return ::dlsym(library, name);
}

}  // namespace mc::frame
