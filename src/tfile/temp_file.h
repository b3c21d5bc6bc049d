#ifndef MC_TFILE_TEMP_FILE_H_
#define MC_TFILE_TEMP_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mc::tfile {

// The system's temporary folder: TMPDIR when set, else the platform default.
std::string TempDirectory();

// The text with every character that the platform treats as a path
// separator (and the NUL character, which no file name can hold) replaced by
// "_", so that it can be used as part of a single file name.
std::string ReplacePathSeparators(std::string_view name);

// Writes all of data to the descriptor at its current position.
Error WriteAllFd(int fd, std::string_view data);

// Removes the file at path; a failure leaves nothing for the caller to do.
void RemoveFile(const std::string& path);

// Copies up to n bytes from in to out inside the operating system, both at
// and advancing their current positions. Returns the count, 0 at the end of
// in, or -1 when the system cannot copy between these two descriptors (the
// caller then copies through memory).
Result<int64_t> SystemCopy(int in, int out, int64_t n);

// A temporary file created exclusively, readable and writable by its owner
// only, directly in TempDirectory() (or a folder the caller names). The object owns the descriptor and the
// name: its destructor closes the descriptor and removes the file unless
// Keep() handed the name over to someone else.
class TempFile {
 public:
  // Creates a file whose name is prefix followed by a unique suffix; a
  // prefix too long for a file name is cut. The prefix must not hold path
  // separators (see ReplacePathSeparators).
  static Result<TempFile> Create(std::string_view prefix);
  // The same in the folder dir instead, for a file that will be renamed
  // into that folder and so must be on its file system.
  static Result<TempFile> CreateIn(const std::string& dir,
                                   std::string_view prefix);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  int fd() const { return fd_; }
  // The full path; empty once Unlink has run.
  const std::string& path() const { return path_; }

  // Writes all of data at the current position.
  Error WriteAll(std::string_view data);
  // Moves the position back to the start.
  Error Rewind();
  // Closes the descriptor; the name stays.
  Error Close();
  // Removes the name now; the open descriptor stays usable, and the data goes
  // away with the last descriptor, however the process ends.
  void Unlink();
  // Hands the name over: the destructor no longer removes the file.
  void Keep() { keep_ = true; }

 private:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  void reset();

  int fd_ = -1;
  std::string path_;
  bool keep_ = false;
};

}  // namespace mc::tfile

#endif  // MC_TFILE_TEMP_FILE_H_
