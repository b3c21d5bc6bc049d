#include <mutex>

#include "frame/platform/interrupts.h"
#include "frame/platform/interrupts_internal.h"
#include "frame/platform/win32_helpers.h"

namespace mc::frame {
namespace {

// What a process killed by Control C ends with.
constexpr UINT kControlCExit = 0xC000013Au;

std::mutex g_install_mu;
bool g_installed = false;

// The system runs the handler on a thread of its own, which may block: it
// is the guard's watcher. A console whose Control C was ignored at start
// (SetConsoleCtrlHandler(NULL, TRUE) in the parent, inherited) never calls
// it for Control C, so an ignored interrupt stays ignored.
BOOL WINAPI onControl(DWORD type) {
  const bool divertible = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
  if (interrupts_internal::Deliver(divertible, 2)) return TRUE;
  ExitProcess(kControlCExit);
  return TRUE;
}

}  // namespace

// Windows has no umask: a new file gets the folder's inherited security.
void NoteProcessStart() {}

unsigned NewFileMode() { return 0666u; }

namespace interrupts_internal {

void EnsureInstalled() {
  std::lock_guard<std::mutex> lock(g_install_mu);
  if (g_installed) return;
  g_installed = SetConsoleCtrlHandler(&onControl, TRUE) != 0;
}

}  // namespace interrupts_internal
}  // namespace mc::frame
