#include "frame/platform/dynamic_library.h"
#include "frame/platform/win32_helpers.h"

namespace mc::frame {

const char* const kCurlLibrary = "libcurl.dll";
const char* const kZlibLibrary = "zlib1.dll";

// A library named bare is taken from the program's own folder, where the
// zip puts libcurl and zlib, or else from the system folder: never from the
// current folder or PATH, where anyone could have put a file of that name.
// A library's own dependencies are looked for the same way, beside it first.
Result<void*> OpenDynamicLibrary(const std::string& name) {
  const DWORD search =
      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
  HMODULE module = nullptr;
  DWORD code = ERROR_MOD_NOT_FOUND;
  if (name.find_first_of("\\/") != std::string::npos) {
    module = ::LoadLibraryExW(WideFromUtf8(name).c_str(), nullptr, search);
    if (!module) code = ::GetLastError();
  } else {
    Result<std::string> folder = ProgramFolder();
    if (folder) {
      const std::wstring beside = WideFromUtf8(*folder + "\\" + name);
      if (::GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
        module = ::LoadLibraryExW(beside.c_str(), nullptr, search);
        if (!module) code = ::GetLastError();
      }
    }
    if (!module && code == ERROR_MOD_NOT_FOUND) {
      module = ::LoadLibraryExW(WideFromUtf8(name).c_str(), nullptr,
                                LOAD_LIBRARY_SEARCH_SYSTEM32);
      if (!module) code = ::GetLastError();
    }
  }
  if (!module) {
    return Error::Failed(name + ": cannot be loaded (error " +
                         std::to_string(code) + ")");
  }
  return static_cast<void*>(module);
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(
      ::GetProcAddress(static_cast<HMODULE>(library), name));
}

namespace {

Error noProgramFolder(DWORD code) {
  return Error::Failed("cannot find the program's folder (error " +
                       std::to_string(code) + ")");
}

// The path the system hands back for an open file starts with \\?\ (or
// \\?\UNC\ for a share); the plain form is kept where it is one.
std::wstring withoutLongPrefix(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() > 6 && path[5] == L':') {
    return path.substr(4);
  }
  return path;
}

}  // namespace

Result<std::string> ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, path.data(),
                                   static_cast<DWORD>(path.size()));
    if (n == 0) return noProgramFolder(::GetLastError());
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return noProgramFolder(ERROR_INSUFFICIENT_BUFFER);
    path.resize(path.size() * 2);
  }
  // Opening the file follows symbolic links and junctions; the final path
  // of the handle is the file itself.
  OwnedHandle file(::CreateFileW(path.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE |
                                     FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.valid()) {
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(file.get(), final.data(),
                                          static_cast<DWORD>(final.size()),
                                          FILE_NAME_NORMALIZED);
    if (n >= final.size()) {
      final.resize(n);
      n = ::GetFinalPathNameByHandleW(file.get(), final.data(),
                                      static_cast<DWORD>(final.size()),
                                      FILE_NAME_NORMALIZED);
    }
    if (n > 0 && n < final.size()) {
      final.resize(n);
      path = withoutLongPrefix(std::move(final));
    }
  }
  const std::string file_name = Utf8FromWide(path);
  return file_name.substr(0, file_name.find_last_of("\\/"));
}

}  // namespace mc::frame
