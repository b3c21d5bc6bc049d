#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <system_error>

#include "frame/platform/file.h"
#include "frame/platform/system_error.h"
#include "util/format.h"

namespace mc::frame {
namespace {

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Owns an open descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the failure that a buffered write may only show
  // at this point.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Error MakeDirs(const std::string& dir, unsigned mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error();
    return SystemError(ENOTDIR, "mkdir", dir);
  }
  const std::filesystem::path p(dir);
  const std::filesystem::path parent = p.parent_path();
  if (!parent.empty() && parent != p) {
    if (Error err = MakeDirs(parent.string(), mode)) return err;
  }
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0) {
    const int err = errno;
    // Another process may have made it meanwhile.
    if (isDirectory(dir)) return Error();
    return SystemError(err, "mkdir", dir);
  }
  return Error();
}

Result<std::string> ReadFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return SystemError(errno, "open", path);
  // Read straight into the result, sized from the file so that a small file
  // costs one read plus the one that sees its end; the size is only a hint
  // (the file may grow, or be a pipe), so the buffer grows as needed.
  struct stat st;
  size_t hint = 0;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    hint = static_cast<size_t>(st.st_size);
  }
  std::string content(hint + 1 > 4096 ? hint + 1 : 4096, '\0');
  size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    const ssize_t n =
        ::read(fd.get(), content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno, "read", path);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  content.resize(used);
  return content;
}


FileReadSeeker::~FileReadSeeker() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<FileReadSeeker>> FileReadSeeker::Open(
    const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return SystemError(errno, "open", path, Wording::kSystem);
  }
  return std::unique_ptr<FileReadSeeker>(new FileReadSeeker(fd, true));
}

Result<size_t> FileReadSeeker::Read(char* buf, size_t n) {
  for (;;) {
    ssize_t k = ::read(fd_, buf, n);
    if (k >= 0) return static_cast<size_t>(k);
    if (errno != EINTR) {
      return SystemError(errno, "read", std::nullopt, Wording::kSystem);
    }
  }
}

Result<int64_t> FileReadSeeker::Seek(int64_t offset, Whence whence) {
  int w = whence == Whence::kStart ? SEEK_SET
          : whence == Whence::kCurrent ? SEEK_CUR
                                       : SEEK_END;
  off_t pos = ::lseek(fd_, static_cast<off_t>(offset), w);
  if (pos < 0) {
    return SystemError(errno, "seek", std::nullopt, Wording::kSystem);
  }
  return static_cast<int64_t>(pos);
}

}  // namespace mc::frame
