#include <cstdint>
#include <string>

#include "frame/platform/stack.h"
#include "frame/platform/win32_helpers.h"
#include "util/format.h"

namespace mc::frame {
namespace {

// The file name of the module that holds addr, or empty.
std::string moduleName(void* addr, uintptr_t* base) {
  // A null address would name the program itself.
  if (addr == nullptr) return "";
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(addr), &module)) {
    return "";
  }
  *base = reinterpret_cast<uintptr_t>(module);
  if (reinterpret_cast<uintptr_t>(addr) < *base) return "";
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  if (n == 0) return "";
  std::wstring_view name(path, n);
  const size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring_view::npos) name.remove_prefix(slash + 1);
  return Utf8FromWide(name);
}

}  // namespace

// Module and offset rather than symbol names: reading symbols needs the
// debug help library and the program's symbol files, while a module offset
// can be resolved later, where the symbols are.
std::string StackDump() {
  void* frames[62];
  const USHORT n = CaptureStackBackTrace(0, 62, frames, nullptr);
  std::string out;
  for (USHORT i = 0; i < n; ++i) {
    const auto addr = reinterpret_cast<uintptr_t>(frames[i]);
    uintptr_t base = 0;
    const std::string module = moduleName(frames[i], &base);
    if (module.empty()) {
      out += util::Format("[%#x]\n", addr);
    } else {
      out += util::Format("%s+%#x [%#x]\n", module, addr - base, addr);
    }
  }
  return out;
}

}  // namespace mc::frame
