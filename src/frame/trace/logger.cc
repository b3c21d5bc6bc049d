#include "frame/trace/logger.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "frame/i18n/i18n.h"
#include "frame/platform/io.h"
#include "util/visible.h"

namespace mc::frame {
namespace {

class DroppingWriter : public MessageWriter {
 public:
  void Append(std::string_view) override {}
};

class NullLogger : public Printer {
 public:
  void Write(const std::string&) override {}
  bool Enabled() const override { return false; }
  std::unique_ptr<MessageWriter> Open() override {
    return std::make_unique<DroppingWriter>();
  }
};

class GatheringWriter : public MessageWriter {
 public:
  explicit GatheringWriter(Printer& printer) : printer_(printer) {}
  ~GatheringWriter() override { printer_.Write(message_); }
  void Append(std::string_view piece) override { message_.append(piece); }

 private:
  Printer& printer_;
  std::string message_;
};

// Writes the pieces straight out under the printer's lock.
class LockedWriter : public MessageWriter {
 public:
  LockedWriter(std::unique_lock<std::recursive_mutex> lock, int fd)
      : lock_(std::move(lock)), fd_(fd) {}
  ~LockedWriter() override {
    if (!ends_line_) write("\n");
  }
  void Append(std::string_view piece) override {
    if (piece.empty()) return;
    write(piece);
    ends_line_ = piece.back() == '\n';
  }

 private:
  void write(std::string_view bytes) {
    if (fd_ >= 0) (void)FdWriter(fd_).Write(bytes);
  }

  std::unique_lock<std::recursive_mutex> lock_;
  const int fd_;
  bool ends_line_ = false;
};

// The length of the program's own colour sequence at s[i] (as Colorize and
// ColorizeBold write them, with a foreground colour), or 0.
size_t colourAt(std::string_view s, size_t i) {
  std::string_view rest = s.substr(i);
  if (rest.starts_with("\x1b[0m")) return 4;
  if (rest.size() >= 7 && rest.starts_with("\x1b[") &&
      (rest[2] == '0' || rest[2] == '1') && rest[3] == ';' && rest[4] == '3' &&
      rest[5] >= '0' && rest[5] <= '9' && rest[6] == 'm') {
    return 7;
  }
  return 0;
}

// A trace on a terminal copies the server's bytes, which could drive that
// terminal: their control characters are made visible, as on the console.
// The colours of the failure messages that the trace copies stay.
std::string terminalText(std::string_view message) {
  std::string out;
  size_t plain = 0;
  for (size_t i = 0; i < message.size();) {
    const size_t len = colourAt(message, i);
    if (len == 0) {
      ++i;
      continue;
    }
    out += util::VisibleText(message.substr(plain, i - plain));
    out.append(message.substr(i, len));
    i += len;
    plain = i;
  }
  out += util::VisibleText(message.substr(plain));
  return out;
}

// Writes each message in one write under a lock, so that messages of
// concurrent tasks never interleave, and ends every message with a line
// feed. Owns the descriptor only when it opened a file. A trace written to
// a file keeps the bytes as they came.
class loggerImpl : public PrinterCloser {
 public:
  loggerImpl(int fd, bool owned)
      : fd_(fd), owned_(owned), terminal_(IsTerminal(fd)) {}
  ~loggerImpl() override {
    if (owned_ && fd_ >= 0) (void)CloseFd(fd_);
  }

  void Write(const std::string& message) override {
    std::string line = terminal_ ? terminalText(message) : message;
    if (line.empty() || line.back() != '\n') line += '\n';
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (fd_ < 0) return;
    (void)FdWriter(fd_).Write(line);
  }

  std::unique_ptr<MessageWriter> Open() override {
    std::unique_lock<std::recursive_mutex> lock(mu_);
    const int fd = fd_;
    return std::make_unique<LockedWriter>(std::move(lock), fd);
  }

  // Standard error is never closed: the process keeps using it.
  Error Close() override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (!owned_ || fd_ < 0) return Error();
    Error err = CloseFd(fd_);
    fd_ = -1;
    return err;
  }

 private:
  // Recursive: a thread that holds a message open (Open) may still
  // write another one rather than wait for itself.
  std::recursive_mutex mu_;
  int fd_;
  const bool owned_;
  const bool terminal_;
};

std::shared_ptr<Printer>& current() {
  static std::shared_ptr<Printer> logger = std::make_shared<NullLogger>();
  return logger;
}

std::string defaultText(const util::Arg& a) {
  return util::Sprintf("%v", std::span<const util::Arg>(&a, 1));
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

std::unique_ptr<MessageWriter> Printer::Open() {
  return std::make_unique<GatheringWriter>(*this);
}

Printer& Logger() { return *current(); }

void SetLogger(std::shared_ptr<Printer> printer) {
  current() = std::move(printer);
}

std::shared_ptr<Printer> NewLogger(const std::string& value) {
  const std::string setting = lower(value);
  if (setting.empty() || setting == "false") {
    return std::make_shared<NullLogger>();
  }
  if (setting == "true") {
    return std::make_shared<loggerImpl>(kStderrFd, false);
  }
  return NewFileLogger(value);
}

std::shared_ptr<PrinterCloser> NewFileLogger(const std::string& path) {
  Result<int> fd = OpenForAppend(path);
  if (fd) return std::make_shared<loggerImpl>(*fd, true);
  auto fallback = std::make_shared<loggerImpl>(kStderrFd, false);
  fallback->Write(
      T("An error occurred when creating log file '{{.Path}}':\n{{.Error}}\n\n",
        {{"Path", path}, {"Error", fd.error().Text()}}));
  return fallback;
}

namespace internal {

std::string JoinPrint(std::span<const util::Arg> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    bool is_string = args[i].kind() == util::Arg::Kind::kString;
    if (i > 0 && !is_string && args[i - 1].kind() != util::Arg::Kind::kString) {
      out += ' ';
    }
    out += defaultText(args[i]);
  }
  return out;
}

std::string JoinPrintln(std::span<const util::Arg> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += defaultText(args[i]);
  }
  return out + "\n";
}

}  // namespace internal
}  // namespace mc::frame
