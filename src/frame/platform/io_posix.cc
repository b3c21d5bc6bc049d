#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cctype>

#include "frame/platform/io.h"

namespace mc::frame {

Error FdWriter::Write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::Failed(strerror(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

Result<size_t> FdReader::Read(char* buf, size_t n) {
  for (;;) {
    ssize_t k = ::read(fd_, buf, n);
    if (k >= 0) return static_cast<size_t>(k);
    if (errno == EINTR) continue;
    return Error::Failed(strerror(errno));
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
  std::string reason = strerror(errno);
  if (!reason.empty()) {
    reason[0] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return Error::Failed("open " + path + ": " + reason);
}

Error CloseFd(int fd) {
  if (::close(fd) != 0) return Error::Failed(strerror(errno));
  return Error();
}

}  // namespace mc::frame
