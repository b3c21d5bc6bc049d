/*
 * POSIX file work for saving logs: moving a finished file over its final name, and writing a new
 * file through an owned descriptor. A move is first tried as a plain rename, and only when source
 * and target lie on different file systems does it become a copy followed by a rename. Failed
 * system calls are turned into errors through one helper, which picks the error's kind from errno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "commands/spark_logs/log_output.h"
#include "util/format.h"

namespace mc::commands {
namespace {

// "op path: reason", the reason in lower case as the host CLI shows it.
Error sysError(std::string_view op, std::string_view what, int err) {
  std::string reason = std::generic_category().message(err);
  if (!reason.empty()) {
    // The cast matters: tolower is undefined for a negative char.
    reason[0] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  std::string text = util::Format("%s %s: %s", op, what, reason);
  if (err == EACCES || err == EPERM) return Error::Permission(std::move(text));
  if (err == ENOENT) return Error::NotFound(std::move(text));
  return Error::Failed(std::move(text));
}

// The deleter also runs after a failed open, since the pointer to the int is still non-null, hence
// the sign check.
struct FdCloser {
  void operator()(int* fd) const {
    if (*fd >= 0) ::close(*fd);
    delete fd;
  }
};
using OwnedFd = std::unique_ptr<int, FdCloser>;

Error writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("write", path, errno);
    }
    // A write may take only part of the data: if 4 of 10 bytes go out, the loop comes round with
    // the other 6.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

// Copies from into a fresh temporary file in to's folder, flushes it and
// renames it over to. The temporary file goes on every failure.
Error copyReplacing(const std::string& from, const std::string& to) {
  OwnedFd in(new int(::open(from.c_str(), O_RDONLY | O_CLOEXEC)));
  if (*in < 0) return sysError("open", from, errno);
  struct stat st;
  if (::fstat(*in, &st) != 0) return sysError("stat", from, errno);

  const size_t slash = to.rfind('/');
  // For "/out/a.log" this gives "/out/.spark-logs-XXXXXX". Sharing the target's folder keeps the
  // final rename within one file system.
  std::string tmpl =
      (slash == std::string::npos ? std::string() : to.substr(0, slash + 1)) +
      ".spark-logs-XXXXXX";
  OwnedFd out(new int(::mkostemp(tmpl.data(), O_CLOEXEC)));
  if (*out < 0) return sysError("open", tmpl, errno);
  struct Unlinker {
    std::string path;
    ~Unlinker() {
      if (!path.empty()) ::unlink(path.c_str());
    }
  } guard{tmpl};

  std::unique_ptr<char[]> buf(new char[1 << 20]);
  for (;;) {
    ssize_t n = ::read(*in, buf.get(), 1 << 20);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("read", from, errno);
    }
    if (n == 0) break;
    if (Error e = writeAll(*out, std::string_view(buf.get(), n), tmpl)) {
      return e;
    }
  }
  // The moved file keeps the mode it had, as a rename would.
  if (::fchmod(*out, st.st_mode & 07777) != 0) {
    return sysError("chmod", tmpl, errno);
  }
  // Flushed before the rename, so that the target's name doesn't come to stand for data still
  // unwritten.
  if (::fsync(*out) != 0) return sysError("sync", tmpl, errno);
  // Closed by hand because the deleter ignores close errors; the -1 keeps it from closing the
  // descriptor again.
  int fd = *out;
  *out = -1;
  if (::close(fd) != 0) return sysError("close", tmpl, errno);
  if (::rename(tmpl.c_str(), to.c_str()) != 0) {
    return sysError("rename", tmpl + " " + to, errno);
  }
  // The temporary name is gone after the rename, so the guard has nothing left to remove.
  guard.path.clear();
  ::unlink(from.c_str());
  return Error();
}

}  // namespace

Error MoveFileReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return Error();
  // Saved at once, as building the message could change errno.
  const int err = errno;
  if (err != EXDEV) return sysError("rename", from + " " + to, err);
  return copyReplacing(from, to);
}

Result<std::unique_ptr<OutputFile>> OutputFile::Create(const std::string& path) {
  // An existing file is emptied here, before anything is written; the umask narrows the 0666.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return sysError("open", path, errno);
  return std::unique_ptr<OutputFile>(new OutputFile(path, fd));
}

// A close error is lost here; a caller who needs it calls Close first.
OutputFile::~OutputFile() { (void)Close(); }

Error OutputFile::Write(std::string_view data) {
  return writeAll(static_cast<int>(handle_), data, path_);
}

Error OutputFile::Sync() {
  if (::fsync(static_cast<int>(handle_)) != 0) {
    return sysError("sync", path_, errno);
  }
  return Error();
}

Error OutputFile::Close() {
  if (handle_ < 0) return Error();
  int fd = static_cast<int>(handle_);
  // Marked closed even if close fails, so a second call does nothing and returns success.
  handle_ = -1;
  if (::close(fd) != 0) return sysError("close", path_, errno);
  return Error();
}

}  // namespace mc::commands
