/*
 * Provides a seekable byte source over a POSIX file descriptor. Reads and seeks share the
 * descriptor's single position, so the last Seek decides where the next Read starts.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "tfile/source.h"
#include "util/format.h"

namespace mc::tfile {

FileReadSeeker::~FileReadSeeker() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<FileReadSeeker>> FileReadSeeker::Open(
    const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Error::Failed(util::Format("open %s: %s", path, strerror(errno)));
  }
  return std::unique_ptr<FileReadSeeker>(new FileReadSeeker(fd, true));
}

Result<size_t> FileReadSeeker::Read(char* buf, size_t n) {
  for (;;) {
    // A signal can interrupt the call before any byte arrives, so EINTR repeats it. A short count,
    // or 0 at the end of the file, goes to the caller as it is.
    ssize_t k = ::read(fd_, buf, n);
    if (k >= 0) return static_cast<size_t>(k);
    if (errno != EINTR) return Error::Failed(util::Format("read: %s", strerror(errno)));
  }
}

Result<int64_t> FileReadSeeker::Seek(int64_t offset, Whence whence) {
  int w = whence == Whence::kStart ? SEEK_SET
          : whence == Whence::kCurrent ? SEEK_CUR
                                       : SEEK_END;
  off_t pos = ::lseek(fd_, static_cast<off_t>(offset), w);
  if (pos < 0) return Error::Failed(util::Format("seek: %s", strerror(errno)));
  return static_cast<int64_t>(pos);
}

}  // namespace mc::tfile
