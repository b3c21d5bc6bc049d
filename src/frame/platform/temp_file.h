#ifndef MC_FRAME_PLATFORM_TEMP_FILE_H_
#define MC_FRAME_PLATFORM_TEMP_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

// Temporary files and whole-file replacement: the one place where the
// program makes a file that must not outlive the run, and where it puts a
// finished file in place of another.
namespace mc::frame {

// The system's temporary folder: TMPDIR when set, else the platform default.
std::string TempDirectory();

// The text with every character that the platform treats as a path
// separator (and the NUL character, which no file name can hold) replaced by
// "_", so that it can be used as part of a single file name.
std::string ReplacePathSeparators(std::string_view name);

// Writes all of data to the descriptor at its current position.
Error WriteAllFd(int fd, std::string_view data);

// Removes the temporary file at path (one handed over by TempFile::Keep)
// and stops guarding it; a failure leaves nothing for the caller to do.
void RemoveFile(const std::string& path);

// Copies up to n bytes from in to out inside the operating system, both at
// and advancing their current positions. Returns the count, 0 at the end of
// in, or -1 when the system cannot copy between these two descriptors (the
// caller then copies through memory).
Result<int64_t> SystemCopy(int in, int out, int64_t n);

// How a finished file takes the place of another.
struct ReplaceOptions {
  // The permission bits the file ends with (before the rename); see
  // NewFileMode in frame/platform/interrupts.h for those of a new file.
  unsigned mode = 0600;
  // Flush the data (and the folder after the rename) to stable storage, so
  // that a crash leaves the old content or the new, never an empty file.
  bool durable = false;
};

// A temporary file created exclusively, readable and writable by its owner
// only, directly in TempDirectory() (or a folder the caller names). From
// before it exists until it is moved into place or removed, an interrupt
// removes it (frame/platform/interrupts.h). The object owns the descriptor
// and the name: its destructor closes the descriptor and removes the file
// unless Keep() handed the name over to someone else.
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
  // A hidden file beside target (".<name>.tmp-" and a suffix), to replace
  // it with ReplaceInto. Its failures name target, as a file written in
  // place would: "open /d/a.log: permission denied", "write /d/a.log: file
  // too large".
  static Result<TempFile> CreateBeside(const std::string& target);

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
  // Writes all of data at offset without moving the position; several
  // threads may write separate parts of the file at once.
  Error WriteAt(int64_t offset, std::string_view data);
  // Moves the position back to the start.
  Error Rewind();
  // Moves the position to the end.
  Error SeekToEnd();
  // Flushes the written bytes to stable storage.
  Error Sync();
  // Closes the descriptor; the name stays.
  Error Close();
  // Removes the name now; the open descriptor stays usable, and the data goes
  // away with the last descriptor, however the process ends.
  void Unlink();
  // Hands the name over, still guarded: the destructor no longer removes
  // the file; whoever takes it removes it with RemoveFile or moves it with
  // MoveFileReplacing.
  void Keep() { keep_ = true; }

  // Puts the file in place of target, which must lie in the same folder (a
  // symbolic link there is replaced, never followed): sets the mode, flushes
  // when asked, closes and renames. Afterwards the object owns nothing. On
  // failure the file stays the object's, to be removed with it. Failures
  // read like "rename /d/.a.tmp-x1 /d/a: permission denied".
  Error ReplaceInto(const std::string& target, const ReplaceOptions& options);

 private:
  friend Error ReplaceFileWith(const std::string& path, std::string_view data,
                               const ReplaceOptions& options);
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // CreateIn, with the system's error code of a failure in err.
  static Result<TempFile> create(const std::string& dir,
                                 std::string_view prefix, int& err);
  void reset();

  int fd_ = -1;
  std::string path_;
  std::string target_;  // what failures name, when made by CreateBeside
  bool keep_ = false;
};

// Replaces the file at path with data, whole or not at all, through a
// temporary file beside it (never through a symbolic link at path).
// Failures name path: "open /d/config.json: permission denied" (of kind
// kPermission), "rename /d/config.json: is a directory".
Error ReplaceFileWith(const std::string& path, std::string_view data,
                      const ReplaceOptions& options);

// Moves the closed temporary file from (handed over by TempFile::Keep) into
// place at to, replacing what is there, with the given options. When the
// two lie on different file systems the bytes go through a temporary file
// beside to: to is replaced whole or not at all. from is gone afterwards
// and no longer guarded. Failures read like
// "rename /tmp/a /out/b: permission denied".
Error MoveFileReplacing(const std::string& from, const std::string& to,
                        const ReplaceOptions& options);

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_TEMP_FILE_H_
