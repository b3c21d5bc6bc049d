/*
 * Turns SIGINT and SIGTERM into bytes on a pipe that a waiting thread can poll. The handler writes
 * the signal number to the signal pipe, Stop writes to a second pipe, and Wait polls both and
 * tells the two apart. The handler reaches the live watch through g_signal_fd, which is why only
 * one watch can exist at a time.
 */
#include "commands/spark_submit/interrupts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace mc::commands {

namespace {

// The write end of the self-pipe of the one live watch; -1 when none.
std::atomic<int> g_signal_fd{-1};

// Limited to calls allowed in a signal handler. errno is put back because write may change it
// under the interrupted code.
extern "C" void onSignal(int sig) {
  int saved = errno;
  int fd = g_signal_fd.load();
  if (fd >= 0) {
    char c = static_cast<char>(sig);
    // A full pipe already holds a request; the extra one may be dropped.
    [[maybe_unused]] ssize_t n = write(fd, &c, 1);
  }
  errno = saved;
}

class PosixInterruptWatch : public InterruptWatch {
 public:
  PosixInterruptWatch() {
    if (pipe(signal_pipe_) != 0 || pipe(stop_pipe_) != 0) return;
    for (int fd : {signal_pipe_[0], signal_pipe_[1], stop_pipe_[0],
                   stop_pipe_[1]}) {
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    // Set before the handlers are installed, so the first signal already finds the pipe.
    g_signal_fd.store(signal_pipe_[1]);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
    installed_ = true;
  }

  ~PosixInterruptWatch() override {
    if (installed_) {
      // The old handlers come back before the descriptor is withdrawn and the pipes are closed;
      // otherwise a signal could write to a closed descriptor.
      sigaction(SIGINT, &old_int_, nullptr);
      sigaction(SIGTERM, &old_term_, nullptr);
      g_signal_fd.store(-1);
    }
    for (int fd : {signal_pipe_[0], signal_pipe_[1], stop_pipe_[0],
                   stop_pipe_[1]}) {
      if (fd >= 0) close(fd);
    }
  }

  bool Wait() override {
    if (!installed_) return waitStopOnly();
    for (;;) {
      pollfd fds[2] = {{signal_pipe_[0], POLLIN, 0},
                       {stop_pipe_[0], POLLIN, 0}};
      int n = poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // Checked first, so a stop wins over a pending signal. The byte is left unread, which keeps
      // the pipe readable and makes later calls return false too.
      if (fds[1].revents) return false;
      if (fds[0].revents & POLLIN) {
        char c;
        // The pipe does not block, so if another waiter took the byte the read fails and the loop
        // polls again.
        if (read(signal_pipe_[0], &c, 1) == 1) {
          last_signal_.store(c);
          return true;
        }
      }
    }
  }

  void Stop() override {
    if (stop_pipe_[1] < 0) return;
    char c = 'x';
    [[maybe_unused]] ssize_t n = write(stop_pipe_[1], &c, 1);
  }

  int LastSignal() const override { return last_signal_.load(); }

 private:
  bool waitStopOnly() {
    if (stop_pipe_[0] < 0) return false;
    pollfd fd = {stop_pipe_[0], POLLIN, 0};
    while (poll(&fd, 1, -1) < 0 && errno == EINTR) {
    }
    return false;
  }

  int signal_pipe_[2] = {-1, -1};
  std::atomic<int> last_signal_{SIGINT};
  int stop_pipe_[2] = {-1, -1};
  bool installed_ = false;
  struct sigaction old_int_ = {};
  struct sigaction old_term_ = {};
};

}  // namespace

std::unique_ptr<InterruptWatch> TakeOverInterrupts() {
  return std::make_unique<PosixInterruptWatch>();
}

}  // namespace mc::commands
