#include <windows.h>

#include "frame/http/curl_api.h"
#include "frame/http/dynamic_library.h"

namespace mc::frame {

const char* const kCurlLibrary = "libcurl.dll";

Result<void*> OpenDynamicLibrary(const std::string& name) {
  HMODULE module = ::LoadLibraryA(name.c_str());
  if (!module) {
    return Error::Failed(name + ": cannot be loaded (error " +
                         std::to_string(::GetLastError()) + ")");
  }
  return static_cast<void*>(module);
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(
      ::GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace mc::frame
