#ifndef MC_FRAME_PLATFORM_IO_H_
#define MC_FRAME_PLATFORM_IO_H_

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace mc::frame {

// A byte sink. Write either takes all of data or reports why not.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Error Write(std::string_view data) = 0;
};

// A byte source. Read returns the number of bytes placed in buf, 0 only at
// the end of the input, or the failure.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  // The file descriptor behind the reader, or -1. Prompts use it to tell
  // whether they read from the process's own terminal.
  virtual int Fd() const { return -1; }
};

// Writes to a file descriptor, each call in one piece (retrying short writes),
// so that lines of concurrent writers never interleave within a call.
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Error Write(std::string_view data) override;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads from a file descriptor that it does not own.
class FdReader : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<size_t> Read(char* buf, size_t n) override;
  int Fd() const override { return fd_; }

 private:
  int fd_;
};

// Collects everything written; for tests and for rendering into memory.
// Safe for concurrent writers.
class StringWriter : public Writer {
 public:
  Error Write(std::string_view data) override {
    std::lock_guard<std::mutex> lock(mu_);
    text_.append(data);
    return Error();
  }
  std::string str() const {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    text_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

// Serves a fixed text, then reports the end of input.
class StringReader : public Reader {
 public:
  explicit StringReader(std::string text) : text_(std::move(text)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    size_t k = std::min(n, text_.size() - pos_);
    text_.copy(buf, k, pos_);
    pos_ += k;
    return k;
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

// The descriptors of the standard streams.
inline constexpr int kStdinFd = 0;
inline constexpr int kStdoutFd = 1;
inline constexpr int kStderrFd = 2;

// The process's standard streams.
Writer& StdoutWriter();
Writer& StderrWriter();
Reader& StdinReader();

// True when the descriptor is a terminal (a console on Windows).
bool IsTerminal(int fd);

// Opens the file at path for appending, creating it when it is missing (with
// permission 0666 before the umask). Failures read like
// "open /path/trace.log: permission denied".
Result<int> OpenForAppend(const std::string& path);

// Closes a descriptor that the caller owns.
Error CloseFd(int fd);

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_IO_H_
