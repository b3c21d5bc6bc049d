#include <windows.h>

#include "frame/platform/dynamic_library.h"

namespace mc::frame {

const char* const kCurlLibrary = "libcurl.dll";
const char* const kZlibLibrary = "zlib1.dll";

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

Result<std::string> ProgramFolder() {
  char path[MAX_PATH];
  DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n == MAX_PATH) {
    return Error::Failed("cannot find the program's folder (error " +
                         std::to_string(::GetLastError()) + ")");
  }
  std::string file(path, n);
  return file.substr(0, file.find_last_of("\\/"));
}

}  // namespace mc::frame
