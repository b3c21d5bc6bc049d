#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "frame/platform/interrupts.h"
#include "frame/platform/interrupts_internal.h"

namespace mc::frame {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct StartState {
  bool ignored[4] = {};
  mode_t umask = 022;
};

StartState& startState() {
  static StartState s;
  return s;
}

std::once_flag g_noted;
std::mutex g_install_mu;
bool g_installed = false;
// The write end of the pipe from the handler to the watcher thread.
std::atomic<int> g_pipe_write{-1};

extern "C" void onSignal(int sig) {
  const int saved = errno;
  const unsigned char c = static_cast<unsigned char>(sig);
  const int fd = g_pipe_write.load();
  // A full pipe already holds a signal for the watcher.
  if (fd >= 0) [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
  errno = saved;
}

[[noreturn]] void endBySignal(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  // A signal whose default is not to end (none of ours) still ends it.
  ::_exit(128 + sig);
}

void watch(int fd) {
  for (;;) {
    unsigned char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return;
    const int sig = c;
    if (interrupts_internal::Deliver(sig == SIGINT || sig == SIGTERM, sig)) {
      continue;
    }
    endBySignal(sig);
  }
}

// A child of fork has no watcher: it starts afresh, with the handling the
// parent had before the guard, on its first use of the guard.
void forgetInChild() {
  const int fd = g_pipe_write.exchange(-1);
  if (fd >= 0) ::close(fd);
  if (!g_installed) return;
  g_installed = false;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (!startState().ignored[i]) ::sigaction(kSignals[i], &dfl, nullptr);
  }
}

void install() {
  NoteProcessStart();
  static std::once_flag at_fork;
  std::call_once(at_fork,
                 [] { ::pthread_atfork(nullptr, nullptr, &forgetInChild); });
  int fds[2];
  if (::pipe(fds) != 0) return;
  for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  // The watcher takes no signal itself, so the handler never runs on it.
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  std::thread(watch, fds[0]).detach();
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  g_pipe_write.store(fds[1]);

  struct sigaction action {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (startState().ignored[i]) continue;
    ::sigaction(kSignals[i], &action, nullptr);
  }
}

}  // namespace

void NoteProcessStart() {
  std::call_once(g_noted, [] {
    StartState& s = startState();
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction current {};
      if (::sigaction(kSignals[i], nullptr, &current) == 0) {
        s.ignored[i] = current.sa_handler == SIG_IGN;
      }
    }
    // The umask can only be read by setting it; this runs before any
    // thread that creates files.
    s.umask = ::umask(022);
    ::umask(s.umask);
  });
}

unsigned NewFileMode() {
  NoteProcessStart();
  return 0666u & ~static_cast<unsigned>(startState().umask);
}

namespace interrupts_internal {

void EnsureInstalled() {
  std::lock_guard<std::mutex> lock(g_install_mu);
  if (g_installed) return;
  g_installed = true;
  install();
}

}  // namespace interrupts_internal
}  // namespace mc::frame
