/*
 * Creates temporary files, writes them and renames them over their targets with POSIX calls. A
 * file starts in create, which makes it and registers its name with the interrupt guard in one
 * step; it is then written through the descriptor, given its final mode, closed and renamed. The
 * name leaves the guard once the file has been renamed or removed. Until then path_ stays set, so
 * an early return on an error lets the destructor clean up. InterruptHold spans the steps where
 * the disk and the guard's list must change together.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "frame/platform/interrupts.h"
#include "frame/platform/system_error.h"
#include "frame/platform/temp_file.h"
#include "util/format.h"

namespace mc::frame {
namespace {

// "a.log" gives ".", "/a.log" gives "/" and "/d/a.log" gives "/d".
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes a rename itself durable; a failure here loses nothing that the
// rename has not already made visible, so it is not reported.
void syncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The hidden name of a file that will replace target.
std::string besidePrefix(const std::string& target) {
  // "/d/a.log" gives ".a.log.tmp-", to which create adds six characters.
  const size_t slash = target.rfind('/');
  return "." + (slash == std::string::npos ? target : target.substr(slash + 1)) +
         ".tmp-";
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
  int err = 0;
  return create(dir, prefix, err);
}

Result<TempFile> TempFile::create(const std::string& dir,
                                  std::string_view prefix, int& err) {
  std::string path = dir.empty() ? "." : dir;
  if (path.back() != '/') path += '/';
  // A file name has at most 255 bytes; a longer prefix (a long log file
  // name) is cut rather than failing the extraction of a good file.
  constexpr size_t kMaxName = 255, kSuffix = 6;
  // Keeps at most 255 - 6 = 249 bytes of the prefix, leaving room for the suffix.
  path.append(prefix.substr(0, kMaxName - kSuffix));
  path += "XXXXXX";
  // mkostemp overwrites the six X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  // The file and its guard appear together: an interrupt waits for both.
  InterruptHold hold;
  // mkstemp creates with O_EXCL and mode 0600.
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) {
    // Handed out separately so that callers can word the failure around their target instead of
    // the temporary name.
    err = errno;
    return SystemError(errno, "open", path, Wording::kSystem);
  }
  // Leaves out the NUL that was added for mkostemp.
  std::string made(buf.data(), buf.size() - 1);
  GuardPath(made);
  return TempFile(fd, std::move(made));
}

Result<TempFile> TempFile::CreateBeside(const std::string& target) {
  int err = 0;
  auto made = create(folderOf(target), besidePrefix(target), err);
  // The error from create names the temporary pattern; this one names target, and the default
  // wording keeps the permission and not-found kinds.
  if (!made) return SystemError(err, "open", target);
  made->target_ = target;
  return made;
}

Error TempFile::WriteAll(std::string_view data) {
  // Only a file made by CreateBeside has a target to name in its failures.
  if (target_.empty()) return WriteAllFd(fd_, data);
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno, "write", target_);
    }
    // A write may take only part of the data; the loop goes on with what is left.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

Error ReplaceFileWith(const std::string& path, std::string_view data,
                      const ReplaceOptions& options) {
  int err = 0;
  auto temp = TempFile::create(folderOf(path), besidePrefix(path), err);
  if (!temp) return SystemError(err, "open", path);
  const int fd = temp->fd();
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno, "write", path);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  // Set before the rename, so the file never stands at path with the 0600 it was created with.
  // Unlike a mode given at creation, this one is not cut by the umask.
  if (::fchmod(fd, static_cast<mode_t>(options.mode & 07777)) != 0) {
    return SystemError(errno, "chmod", path);
  }
  // The data must reach the disk before the rename does, or a crash could leave path naming a file
  // without its content.
  if (options.durable && ::fsync(fd) != 0) {
    return SystemError(errno, "sync", path);
  }
  // The member is cleared before the result is known, so that the destructor cannot close the same
  // number again after another thread has reused it.
  if (::close(std::exchange(temp->fd_, -1)) != 0) {
    return SystemError(errno, "close", path);
  }
  InterruptHold hold;
  if (::rename(temp->path_.c_str(), path.c_str()) != 0) {
    return SystemError(errno, "rename", path);
  }
  UnguardPath(temp->path_);
  // With no path left, the destructor has nothing to remove.
  temp->path_.clear();
  if (options.durable) syncFolder(folderOf(path));
  return Error();
}

void TempFile::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!keep_ && !path_.empty()) RemoveFile(path_);
  path_.clear();
}

// The name stays guarded until the unlink has been tried, so an interrupt in between still knows
// of the file.
void RemoveFile(const std::string& path) {
  ::unlink(path.c_str());
  UnguardPath(path);
}

Error WriteAllFd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno, "write", std::nullopt, Wording::kSystem);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Error();
}

// Null offsets make the kernel use and advance both descriptors' own positions. The count may be
// less than n, so a caller repeats the call until it has enough or gets 0.
Result<int64_t> SystemCopy(int in, int out, int64_t n) {
  for (;;) {
    ssize_t k = ::copy_file_range(in, nullptr, out, nullptr,
                                  static_cast<size_t>(n), 0);
    if (k >= 0) return static_cast<int64_t>(k);
    if (errno == EINTR) continue;
    // These errors mean that this pair cannot be copied this way, for instance two file systems,
    // or an out opened for appending (EBADF). Others, such as a full disk, are real failures.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
        errno == EOPNOTSUPP || errno == EBADF) {
      return int64_t{-1};
    }
    return SystemError(errno, "copy", std::nullopt, Wording::kSystem);
  }
}

// pwrite leaves the shared position alone. If 100 bytes at offset 500 are cut short after 60, the
// next round writes 40 at 560.
Error TempFile::WriteAt(int64_t offset, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n =
        ::pwrite(fd_, data.data(), data.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno, "write", target_.empty() ? path_ : target_,
                         Wording::kSystem);
    }
    data.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return Error();
}

Error TempFile::SeekToEnd() {
  if (::lseek(fd_, 0, SEEK_END) < 0) {
    return SystemError(errno, "seek", path_, Wording::kSystem);
  }
  return Error();
}

Error TempFile::Rewind() {
  if (::lseek(fd_, 0, SEEK_SET) < 0) {
    return SystemError(errno, "seek", path_, Wording::kSystem);
  }
  return Error();
}

Error TempFile::Sync() {
  if (::fsync(fd_) != 0) {
    return SystemError(errno, "sync", target_.empty() ? path_ : target_);
  }
  return Error();
}

Error TempFile::Close() {
  if (fd_ < 0) return Error();
  // Cleared even when close fails, so a second Close does nothing and reports success.
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    return SystemError(errno, "close", path_, Wording::kSystem);
  }
  return Error();
}

void TempFile::Unlink() {
  if (!path_.empty()) RemoveFile(path_);
  path_.clear();
}

Error TempFile::ReplaceInto(const std::string& target,
                            const ReplaceOptions& options) {
  // An earlier Unlink or ReplaceInto has left no name to rename.
  if (path_.empty()) return SystemError(ENOENT, "rename", target);
  // The mode is set on the open file, or by name once it is closed; never
  // through a path that could meanwhile lead elsewhere while it is open.
  const mode_t mode = static_cast<mode_t>(options.mode & 07777);
  if (fd_ >= 0 ? ::fchmod(fd_, mode) != 0 : ::chmod(path_.c_str(), mode) != 0) {
    return SystemError(errno, "chmod", path_);
  }
  if (options.durable && fd_ >= 0 && ::fsync(fd_) != 0) {
    return SystemError(errno, "sync", path_);
  }
  // Closing can still report a failed write on some file systems, so it comes while target is
  // untouched.
  if (Error e = Close()) return e;
  // The rename and the end of the guard go together: an interrupt finds
  // either the temporary file or the finished one.
  InterruptHold hold;
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    return SystemError(errno, "rename", path_ + " " + target);
  }
  UnguardPath(path_);
  path_.clear();
  if (options.durable) syncFolder(folderOf(target));
  return Error();
}

// Tries a plain rename first and copies only when that fails with EXDEV. In the copying path, from
// is removed last, so a failure before then leaves it in place and still guarded.
Error MoveFileReplacing(const std::string& from, const std::string& to,
                        const ReplaceOptions& options) {
  const mode_t mode = static_cast<mode_t>(options.mode & 07777);
  if (::chmod(from.c_str(), mode) != 0) {
    return SystemError(errno, "chmod", from);
  }
  int err = 0;
  {
    // The hold ends with this block, so it does not span the long copy below.
    InterruptHold hold;
    if (::rename(from.c_str(), to.c_str()) == 0) {
      UnguardPath(from);
      return Error();
    }
    // Saved before the hold is released, since its destructor might change errno.
    err = errno;
  }
  if (err != EXDEV) return SystemError(err, "rename", from + " " + to);

  // Another file system: the bytes are copied into a file beside to.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return SystemError(errno, "open", from);
  // Closes in on each of the returns below.
  struct InCloser {
    int fd;
    ~InCloser() { ::close(fd); }
  } in_closer{in};
  // Made beside to, so the final rename stays within one file system; its write failures name to.
  auto out = TempFile::CreateBeside(to);
  if (!out) return out.error();
  std::unique_ptr<char[]> buf(new char[1 << 20]);
  for (;;) {
    ssize_t n = ::read(in, buf.get(), 1 << 20);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno, "read", from);
    }
    if (n == 0) break;
    if (Error e = out->WriteAll(std::string_view(buf.get(), n))) return e;
  }
  // The copy is a new file with mode 0600, so it needs the mode set again here.
  if (Error e = out->ReplaceInto(to, options)) return e;
  RemoveFile(from);
  return Error();
}

}  // namespace mc::frame
