/*
 * Reads and writes go straight to the system calls, with no buffer in between, and start again
 * when a signal interrupts them before any byte has moved.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cctype>

#include "frame/platform/io.h"
#include "frame/platform/system_error.h"

namespace mc::frame {

Error FdWriter::Write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno, {}, std::nullopt, Wording::kSystem);
    }
    // After a short write only the rest goes round again: 4 of 10 bytes taken leaves 6. Empty data
    // makes no system call.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

Result<size_t> FdReader::Read(char* buf, size_t n) {
  for (;;) {
    ssize_t k = ::read(fd_, buf, n);
    // Zero, the end of input, passes through as a success, and so does a short read.
    if (k >= 0) return static_cast<size_t>(k);
    if (errno == EINTR) continue;
    return SystemError(errno, {}, std::nullopt, Wording::kSystem);
  }
}

Writer& StdoutWriter() {
  static FdWriter w(STDOUT_FILENO);
  return w;
}

Writer& StderrWriter() {
  static FdWriter w(STDERR_FILENO);
  return w;
}

Reader& StdinReader() {
  static FdReader r(STDIN_FILENO);
  return r;
}

bool IsTerminal(int fd) { return fd >= 0 && ::isatty(fd) == 1; }

// The reason in the form the host's other tools print:
// "open PATH: no such file or directory".
Result<int> OpenForAppend(const std::string& path) {
  int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) return fd;
  return SystemError(errno, "open", path);
}

Error CloseFd(int fd) {
  // Not repeated on EINTR: Linux has already released the number, which another thread may have
  // reused.
  if (::close(fd) != 0) {
    return SystemError(errno, {}, std::nullopt, Wording::kSystem);
  }
  return Error();
}

}  // namespace mc::frame
