#include "frame/platform/terminal.h"
#include "frame/platform/win32_helpers.h"

#include <string>

namespace mc::frame {
namespace {

// What the interrupt handler needs; written before the handler is
// installed and only read by it.
HANDLE g_console = INVALID_HANDLE_VALUE;
DWORD g_saved = 0;
int g_line_fd = 1;
const char* g_record = nullptr;
DWORD g_record_size = 0;

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI restoreAndExit(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  SetConsoleMode(g_console, g_saved);
  // The Enter that would have ended the line never came: without this the
  // shell's prompt would follow the prompt text on the same line.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE line = g_line_fd == 2 ? GetStdHandle(STD_ERROR_HANDLE) : out;
  DWORD written = 0;
  if (line != nullptr && line != INVALID_HANDLE_VALUE) {
    WriteFile(line, "\n", 1, &written, nullptr);
  }
  if (g_record_size > 0 && out != nullptr && out != INVALID_HANDLE_VALUE) {
    WriteFile(out, g_record, g_record_size, &written, nullptr);
  }
  ExitProcess(2);
}

}  // namespace

struct EchoOff::State {
  HANDLE console;
  DWORD saved;
  std::string record;
};

Result<std::unique_ptr<EchoOff>> EchoOff::Begin(int fd) {
  return Begin(fd, 1, "");
}

Result<std::unique_ptr<EchoOff>> EchoOff::Begin(int fd, int line_fd,
                                                std::string record) {
  auto state = std::make_unique<State>();
  state->record = std::move(record);
  state->console = HandleOfFd(fd);
  if (state->console == INVALID_HANDLE_VALUE) {
    return Error::Failed(SystemErrorText(ERROR_INVALID_HANDLE));
  }
  if (!GetConsoleMode(state->console, &state->saved)) {
    return Error::Failed(SystemErrorText(GetLastError()));
  }
  g_console = state->console;
  g_saved = state->saved;
  g_line_fd = line_fd;
  g_record = state->record.data();
  g_record_size = static_cast<DWORD>(state->record.size());
  if (!SetConsoleCtrlHandler(restoreAndExit, TRUE)) {
    return Error::Failed(SystemErrorText(GetLastError()));
  }

  // Line editing and Ctrl-C handling stay on: the console still handles
  // erase and turns Ctrl-C into an interrupt.
  const DWORD quiet = (state->saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) |
                      ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
  if (!SetConsoleMode(state->console, quiet)) {
    const DWORD err = GetLastError();
    SetConsoleCtrlHandler(restoreAndExit, FALSE);
    return Error::Failed(SystemErrorText(err));
  }
  return std::unique_ptr<EchoOff>(new EchoOff(std::move(state)));
}

EchoOff::EchoOff(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The mode goes back before the handler goes: an interrupt in between still
// finds a handler that restores (harmlessly, again) and exits. Removing the
// handler leaves the ones installed before it in charge.
EchoOff::~EchoOff() {
  SetConsoleMode(state_->console, state_->saved);
  SetConsoleCtrlHandler(restoreAndExit, FALSE);
  g_record_size = 0;
}

}  // namespace mc::frame
