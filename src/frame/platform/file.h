#ifndef MC_FRAME_PLATFORM_FILE_H_
#define MC_FRAME_PLATFORM_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "frame/platform/io.h"

namespace mc::frame {

// Local files: reading them whole or as a seekable source, and making
// folders. Failures read like "open /path/config.json: permission denied";
// a refused access is an Error of kind kPermission, a missing file one of
// kind kNotFound.

// True when something exists at path.
bool FileExists(const std::string& path);

// Creates dir and its missing parents with the given permission (before the
// umask). An existing directory is fine.
Error MakeDirs(const std::string& dir, unsigned mode);

// The whole content of the file at path.
Result<std::string> ReadFile(const std::string& path);

enum class Whence { kStart, kCurrent, kEnd };

// A seekable, readable byte source: the local copy of an aggregated-log file.
// Read returns 0 only at the end of the source. Seeking before the start
// fails; seeking beyond the end succeeds and later reads return 0.
class ReadSeeker : public Reader {
 public:
  // Moves the read position; returns the new position.
  virtual Result<int64_t> Seek(int64_t offset, Whence whence) = 0;
};

// A file descriptor as a ReadSeeker. The descriptor is borrowed unless the
// object was made by Open.
class FileReadSeeker : public ReadSeeker {
 public:
  explicit FileReadSeeker(int fd) : fd_(fd), owned_(false) {}
  ~FileReadSeeker() override;
  FileReadSeeker(const FileReadSeeker&) = delete;
  FileReadSeeker& operator=(const FileReadSeeker&) = delete;

  // Opens the file for reading; the object owns the descriptor.
  static Result<std::unique_ptr<FileReadSeeker>> Open(const std::string& path);

  Result<size_t> Read(char* buf, size_t n) override;
  Result<int64_t> Seek(int64_t offset, Whence whence) override;
  int Fd() const override { return fd_; }

 private:
  FileReadSeeker(int fd, bool owned) : fd_(fd), owned_(owned) {}
  int fd_;
  bool owned_;
};

// Bytes in memory as a ReadSeeker; the bytes must outlive the object.
class MemoryReadSeeker : public ReadSeeker {
 public:
  explicit MemoryReadSeeker(std::string_view data) : data_(data) {}
  Result<size_t> Read(char* buf, size_t n) override;
  Result<int64_t> Seek(int64_t offset, Whence whence) override;

 private:
  std::string_view data_;
  int64_t pos_ = 0;
};

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_FILE_H_
