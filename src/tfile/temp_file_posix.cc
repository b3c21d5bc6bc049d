/*
 * Creates, fills and removes temporary files with POSIX calls. A TempFile starts with an open
 * descriptor and a name on disk; Close gives up the first, Unlink the second, and reset whatever
 * is left. An fd_ of -1 and an empty path_ mark what is already gone.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "tfile/temp_file.h"
#include "util/format.h"

namespace mc::tfile {
namespace {

Error errnoError(const char* op, const std::string& path) {
  return Error::Failed(util::Format("%s %s: %s", op, path, strerror(errno)));
}

}  // namespace

std::string TempDirectory() {
  const char* dir = ::getenv("TMPDIR");
  if (dir != nullptr && dir[0] != '\0') return dir;
  return "/tmp";
}

std::string ReplacePathSeparators(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '/' || c == '\0') c = '_';
  }
  return out;
}

Result<TempFile> TempFile::Create(std::string_view prefix) {
  return CreateIn(TempDirectory(), prefix);
}

Result<TempFile> TempFile::CreateIn(const std::string& dir,
                                    std::string_view prefix) {
  // The next line calls back(), which needs a string that is not empty.
  std::string path = dir.empty() ? "." : dir;
  if (path.back() != '/') path += '/';
  // A file name has at most 255 bytes; a longer prefix (a long log file
  // name) is cut rather than failing the extraction of a good file.
  constexpr size_t kMaxName = 255, kSuffix = 6;
  // A prefix of 300 bytes keeps its first 249, and 249 + 6 makes 255.
  path.append(prefix.substr(0, kMaxName - kSuffix));
  path += "XXXXXX";
  // mkostemp writes the chosen suffix over the six X's, so it needs a writable copy ending in NUL.
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  // mkstemp creates with O_EXCL and mode 0600.
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return errnoError("open", path);
  return TempFile(fd, std::string(buf.data(), buf.size() - 1));
}

void TempFile::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!keep_ && !path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

Error WriteAllFd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::Failed(util::Format("write: %s", strerror(errno)));
    }
    // write may take fewer bytes than it was offered; the loop then sends only the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

Result<int64_t> SystemCopy(int in, int out, int64_t n) {
  for (;;) {
    ssize_t k = ::copy_file_range(in, nullptr, out, nullptr,
                                  static_cast<size_t>(n), 0);
    if (k >= 0) return static_cast<int64_t>(k);
    if (errno == EINTR) continue;
    // These codes mean that this pair of descriptors or this kernel cannot do the copy, for
    // example EBADF for an output opened for appending, so the caller gets -1 and not an error.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
        errno == EOPNOTSUPP || errno == EBADF) {
      return int64_t{-1};
    }
    return Error::Failed(util::Format("copy: %s", strerror(errno)));
  }
}

Error TempFile::Rewind() {
  if (::lseek(fd_, 0, SEEK_SET) < 0) return errnoError("seek", path_);
  return Error();
}

Error TempFile::Close() {
  if (fd_ < 0) return Error();
  // fd_ is cleared before the close, so that reset does not close the same number again after a
  // failure.
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return errnoError("close", path_);
  return Error();
}

void TempFile::Unlink() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace mc::tfile
