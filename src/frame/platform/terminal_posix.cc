#include <errno.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "frame/platform/terminal.h"
#include "frame/platform/system_error.h"

namespace mc::frame {
namespace {

// What the interrupt handler needs; written before the handler is
// installed and only read by it.
int g_fd = -1;
struct termios g_saved;
int g_line_fd = STDOUT_FILENO;
const char* g_record = nullptr;
size_t g_record_size = 0;

void restoreAndExit(int) {
  ::tcsetattr(g_fd, TCSANOW, &g_saved);
  // The Enter that would have ended the line never came: without this the
  // shell's prompt would follow the prompt text on the same line.
  (void)!::write(g_line_fd, "\n", 1);
  if (g_record_size > 0) {
    (void)!::write(STDOUT_FILENO, g_record, g_record_size);
  }
  ::_exit(2);
}

}  // namespace

struct EchoOff::State {
  int fd;
  struct termios saved;
  struct sigaction previous;
  std::string record;
};

Result<std::unique_ptr<EchoOff>> EchoOff::Begin(int fd) {
  return Begin(fd, STDOUT_FILENO, "");
}

Result<std::unique_ptr<EchoOff>> EchoOff::Begin(int fd, int line_fd,
                                                std::string record) {
  auto state = std::make_unique<State>();
  state->fd = fd;
  state->record = std::move(record);
  if (::tcgetattr(fd, &state->saved) != 0) {
    return SystemError(errno, {}, std::nullopt, Wording::kSystem);
  }
  g_fd = fd;
  g_saved = state->saved;
  g_line_fd = line_fd;
  g_record = state->record.data();
  g_record_size = state->record.size();

  struct sigaction on_interrupt;
  memset(&on_interrupt, 0, sizeof on_interrupt);
  on_interrupt.sa_handler = restoreAndExit;
  sigemptyset(&on_interrupt.sa_mask);
  ::sigaction(SIGINT, &on_interrupt, &state->previous);

  // Line editing and signals stay on: the terminal still handles erase and
  // turns Ctrl-C into an interrupt.
  struct termios quiet = state->saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;
  if (::tcsetattr(fd, TCSANOW, &quiet) != 0) {
    int err = errno;
    ::sigaction(SIGINT, &state->previous, nullptr);
    return SystemError(err, {}, std::nullopt, Wording::kSystem);
  }
  return std::unique_ptr<EchoOff>(new EchoOff(std::move(state)));
}

EchoOff::EchoOff(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The mode goes back before the handler does: an interrupt in between still
// finds a handler that restores (harmlessly, again) and exits.
EchoOff::~EchoOff() {
  ::tcsetattr(state_->fd, TCSANOW, &state_->saved);
  ::sigaction(SIGINT, &state_->previous, nullptr);
  g_record_size = 0;
}

}  // namespace mc::frame
