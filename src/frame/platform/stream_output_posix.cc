#include "frame/platform/stream_output.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "frame/platform/io.h"
#include "frame/platform/system_error.h"

namespace mc::frame {

Error WriteStreamOutput(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(kStdoutFd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) {
        // Only reached with SIGPIPE ignored: the default action is had all
        // the same, so that a shell sees what it sees of cat.
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
        ::raise(SIGPIPE);
        ::_exit(128 + SIGPIPE);
      }
      return SystemError(errno, {}, std::nullopt, Wording::kSystem);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

}  // namespace mc::frame
