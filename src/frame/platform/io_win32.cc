#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame/platform/ansi_console.h"
#include "frame/platform/io.h"
#include "frame/platform/win32_helpers.h"

namespace mc::frame {
namespace {

// Older consoles refuse larger writes.
constexpr size_t kConsoleChunk = 8192;
constexpr size_t kFileChunk = size_t{1} << 30;
// A line typed on a console that starts with Ctrl-Z ends the input, as it
// does for the system's own tools.
constexpr wchar_t kConsoleEndOfInput = 0x1a;

Error lastError() { return Error::Failed(SystemErrorText(GetLastError())); }

// A console shows UTF-16: bytes written with WriteFile would be read in the
// console's code page, and every non-ASCII character would come out wrong.
Error writeConsole(HANDLE h, std::string_view utf8) {
  const std::wstring wide = WideFromUtf8(utf8);
  size_t pos = 0;
  while (pos < wide.size()) {
    DWORD n = static_cast<DWORD>(std::min(wide.size() - pos, kConsoleChunk));
    // A surrogate pair goes out in one piece.
    if (pos + n < wide.size() && IS_HIGH_SURROGATE(wide[pos + n - 1])) --n;
    DWORD written = 0;
    if (!WriteConsoleW(h, wide.data() + pos, n, &written, nullptr)) {
      return lastError();
    }
    if (written == 0) return Error::Failed(SystemErrorText(ERROR_WRITE_FAULT));
    pos += written;
  }
  return Error();
}

Error writeFile(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    const DWORD n = static_cast<DWORD>(std::min(data.size(), kFileChunk));
    DWORD written = 0;
    if (!::WriteFile(h, data.data(), n, &written, nullptr)) return lastError();
    if (written == 0) return Error::Failed(SystemErrorText(ERROR_WRITE_FAULT));
    data.remove_prefix(written);
  }
  return Error();
}

Result<size_t> readFile(HANDLE h, char* buf, size_t n) {
  if (h == INVALID_HANDLE_VALUE) {
    return Error::Failed(SystemErrorText(ERROR_INVALID_HANDLE));
  }
  DWORD got = 0;
  if (!::ReadFile(h, buf, static_cast<DWORD>(std::min(n, kFileChunk)), &got,
                nullptr)) {
    // The writing end of a pipe has closed: the end of the input.
    if (GetLastError() == ERROR_BROKEN_PIPE) return size_t{0};
    return lastError();
  }
  return static_cast<size_t>(got);
}

// Blanks part of the cursor's line with the attributes in effect.
void eraseLine(HANDLE h, int mode) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(h, &info)) return;
  const COORD cursor = info.dwCursorPosition;
  COORD start = cursor;
  DWORD count = static_cast<DWORD>(info.dwSize.X - cursor.X);
  if (mode != 0) start.X = 0;
  if (mode == 1) count = static_cast<DWORD>(cursor.X + 1);
  if (mode == 2) count = static_cast<DWORD>(info.dwSize.X);
  DWORD done = 0;
  FillConsoleOutputCharacterW(h, L' ', count, start, &done);
  FillConsoleOutputAttribute(h, info.wAttributes, count, start, &done);
}

// Carries the operations out; the first failed write is reported, the rest
// still go out.
Error applyOps(HANDLE h, const std::vector<ConsoleOp>& ops) {
  Error first;
  for (const ConsoleOp& op : ops) {
    switch (op.kind) {
      case ConsoleOp::Kind::kText:
        if (Error e = writeConsole(h, op.text); e && !first) first = e;
        break;
      case ConsoleOp::Kind::kAttributes:
        SetConsoleTextAttribute(h, op.attributes);
        break;
      case ConsoleOp::Kind::kEraseLine:
        eraseLine(h, op.erase);
        break;
    }
  }
  return first;
}

WORD currentAttributes(HANDLE h) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(h, &info)) return info.wAttributes;
  return kForegroundRed | kForegroundGreen | kForegroundBlue;
}

// A write to a console through a bare descriptor (the trace on standard
// error), which keeps nothing between writes: each message of the program
// holds whole sequences and characters, and leaves the colours as it found
// them.
Error writeConsoleOnce(HANDLE h, std::string_view data) {
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode) &&
      (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
    return writeConsole(h, data);
  }
  const WORD before = currentAttributes(h);
  AnsiConsoleParser parser(before);
  std::vector<ConsoleOp> ops;
  parser.Feed(data, ops);
  parser.Flush(ops);
  Error err = applyOps(h, ops);
  if (parser.attributes() != before) SetConsoleTextAttribute(h, before);
  return err;
}

// Standard output or error on a console. Text goes out as UTF-16; an escape
// sequence or a UTF-8 character cut off by one write waits for the next. On
// a console that does not interpret escape sequences (translate), the colour
// sequences become attribute changes. Safe for concurrent writers: each
// write goes out whole.
class ConsoleWriter : public Writer {
 public:
  // attributes: the console's attributes at start-up. restore_mode: the mode
  // to put back at exit, when the program changed it.
  ConsoleWriter(HANDLE h, bool translate, WORD attributes,
                std::optional<DWORD> restore_mode)
      : h_(h),
        translate_(translate),
        attributes_(attributes),
        restore_mode_(restore_mode),
        parser_(attributes) {}

  Error Write(std::string_view data) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (translate_) {
      ops_.clear();
      parser_.Feed(data, ops_);
      return applyOps(h_, ops_);
    }
    std::string joined;
    if (!pending_.empty()) {
      joined = std::move(pending_);
      pending_.clear();
      joined.append(data);
      data = joined;
    }
    const size_t whole = CompleteUtf8Prefix(data);
    pending_.assign(data.substr(whole));
    return writeConsole(h_, data.substr(0, whole));
  }

  // The console outlives the program: what is held back goes out, and the
  // console is left as it was found.
  void Finish() {
    std::lock_guard<std::mutex> lock(mu_);
    ops_.clear();
    if (translate_) {
      parser_.Flush(ops_);
      (void)applyOps(h_, ops_);
      if (parser_.attributes() != attributes_) {
        SetConsoleTextAttribute(h_, attributes_);
      }
    } else if (!pending_.empty()) {
      (void)writeConsole(h_, pending_);
      pending_.clear();
    }
    if (restore_mode_) SetConsoleMode(h_, *restore_mode_);
  }

 private:
  std::mutex mu_;
  const HANDLE h_;
  const bool translate_;
  const WORD attributes_;
  const std::optional<DWORD> restore_mode_;
  AnsiConsoleParser parser_;
  std::string pending_;
  std::vector<ConsoleOp> ops_;
};

// Prefers the console's own handling of escape sequences; where the console
// has none, the program's colours are translated. Redirected output passes
// through unchanged.
std::unique_ptr<Writer> makeOutput(int fd) {
  const HANDLE h = HandleOfFd(fd);
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) {
    return std::make_unique<FdWriter>(fd);
  }
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
    return std::make_unique<ConsoleWriter>(h, false, 0, std::nullopt);
  }
  if (SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return std::make_unique<ConsoleWriter>(h, false, 0, mode);
  }
  return std::make_unique<ConsoleWriter>(h, true, currentAttributes(h),
                                         std::nullopt);
}

// Never destroyed, since a background task may still print while the
// process ends; the console is put back at exit instead.
template <int kFd>
Writer& standardOutput() {
  static Writer* const w = [] {
    Writer* made = makeOutput(kFd).release();
    std::atexit([] {
      if (auto* console = dynamic_cast<ConsoleWriter*>(&standardOutput<kFd>())) {
        console->Finish();
      }
    });
    return made;
  }();
  return *w;
}

// Standard input. On a console it reads UTF-16 and hands out UTF-8, so that
// what is typed arrives as typed whatever the console's code page.
class StdinReaderImpl : public Reader {
 public:
  Result<size_t> Read(char* buf, size_t n) override {
    const HANDLE h = HandleOfFd(kStdinFd);
    if (!IsConsoleHandle(h)) return readFile(h, buf, n);
    std::lock_guard<std::mutex> lock(mu_);
    if (pos_ == decoded_.size()) {
      decoded_.clear();
      pos_ = 0;
      Result<bool> more = fill(h);
      if (!more) return more.error();
      if (!*more) return size_t{0};
    }
    const size_t k = std::min(n, decoded_.size() - pos_);
    std::copy_n(decoded_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }
  int Fd() const override { return kStdinFd; }

 private:
  // Reads what the console has; false at the end of the input.
  Result<bool> fill(HANDLE h) {
    while (decoded_.empty()) {
      wchar_t wide[1024];
      DWORD got = 0;
      if (!ReadConsoleW(h, wide, static_cast<DWORD>(std::size(wide)), &got,
                        nullptr)) {
        return lastError();
      }
      // Nothing read: Ctrl-C or Ctrl-Break cancelled the read.
      if (got == 0) return false;
      if (wide[0] == kConsoleEndOfInput && high_surrogate_ == 0) return false;
      std::wstring text;
      if (high_surrogate_ != 0) text += high_surrogate_;
      high_surrogate_ = 0;
      text.append(wide, got);
      // Half a pair waits for its other half.
      if (IS_HIGH_SURROGATE(text.back())) {
        high_surrogate_ = text.back();
        text.pop_back();
      }
      decoded_ = Utf8FromWide(text);
    }
    return true;
  }

  std::mutex mu_;
  std::string decoded_;
  size_t pos_ = 0;
  wchar_t high_surrogate_ = 0;
};

}  // namespace

Error FdWriter::Write(std::string_view data) {
  const HANDLE h = HandleOfFd(fd_);
  if (h == INVALID_HANDLE_VALUE) {
    return Error::Failed(SystemErrorText(ERROR_INVALID_HANDLE));
  }
  if (IsConsoleHandle(h)) return writeConsoleOnce(h, data);
  return writeFile(h, data);
}

Result<size_t> FdReader::Read(char* buf, size_t n) {
  return readFile(HandleOfFd(fd_), buf, n);
}

Writer& StdoutWriter() { return standardOutput<kStdoutFd>(); }

Writer& StderrWriter() { return standardOutput<kStderrFd>(); }

Reader& StdinReader() {
  static StdinReaderImpl r;
  return r;
}

bool IsTerminal(int fd) { return IsConsoleHandle(HandleOfFd(fd)); }

// Append-only access makes every write land at the end, whoever else
// appends to the file.
Result<int> OpenForAppend(const std::string& path) {
  OwnedHandle file(CreateFileW(
      WideFromUtf8(path).c_str(), FILE_APPEND_DATA,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return PathError("open", path, GetLastError());
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()),
                                 _O_WRONLY | _O_APPEND | _O_BINARY);
  if (fd < 0) return PathError("open", path, ERROR_TOO_MANY_OPEN_FILES);
  // The descriptor owns the handle now.
  file.release();
  return fd;
}

Error CloseFd(int fd) {
  if (_close(fd) != 0) return Error::Failed(std::strerror(errno));
  return Error();
}

}  // namespace mc::frame
