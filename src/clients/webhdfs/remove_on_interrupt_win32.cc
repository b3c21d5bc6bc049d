#include <atomic>
#include <mutex>
#include <string>

#include "clients/webhdfs/remove_on_interrupt.h"
#include "frame/platform/win32_helpers.h"

namespace mc::clients {
namespace {

// The console's control handler runs on a thread of its own; the path is
// kept where it can reach it without allocating.
wchar_t g_path[32768];
std::atomic<bool> g_armed{false};
// Held by a Hold; the handler waits on it, so it never runs between the
// creation of the file and its arming.
std::mutex g_hold;

BOOL WINAPI onControl(DWORD) {
  std::lock_guard<std::mutex> held(g_hold);
  // The temporary file is opened with sharing for deletion, so it can be
  // removed while open; it then goes with the process's last handle.
  if (g_armed.load()) DeleteFileW(g_path);
  return FALSE;  // the next handler ends the process as usual
}

}  // namespace

RemoveOnInterrupt::RemoveOnInterrupt() {
  g_armed.store(false);
  SetConsoleCtrlHandler(&onControl, TRUE);
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  SetConsoleCtrlHandler(&onControl, FALSE);
  g_armed.store(false);
}

void RemoveOnInterrupt::Arm(const std::string& path) {
  g_armed.store(false);
  std::wstring wide = frame::WideFromUtf8(path);
  if (wide.size() >= sizeof g_path / sizeof g_path[0]) return;
  wide.copy(g_path, wide.size());
  g_path[wide.size()] = L'\0';
  g_armed.store(true);
}

void RemoveOnInterrupt::Disarm() { g_armed.store(false); }

RemoveOnInterrupt::Hold::Hold() { g_hold.lock(); }

RemoveOnInterrupt::Hold::~Hold() { g_hold.unlock(); }

}  // namespace mc::clients
