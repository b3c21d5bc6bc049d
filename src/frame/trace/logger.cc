#include "frame/trace/logger.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "frame/i18n/i18n.h"
#include "frame/platform/io.h"

namespace mc::frame {
namespace {

class NullLogger : public Printer {
 public:
  void Write(const std::string&) override {}
};

// Writes each message in one write under a lock, so that messages of
// concurrent tasks never interleave, and ends every message with a line
// feed. Owns the descriptor only when it opened a file.
class loggerImpl : public PrinterCloser {
 public:
  loggerImpl(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~loggerImpl() override {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }

  void Write(const std::string& message) override {
    std::string line = message;
    if (line.empty() || line.back() != '\n') line += '\n';
    std::lock_guard<std::mutex> lock(mu_);
    if (fd_ < 0) return;
    (void)FdWriter(fd_).Write(line);
  }

  // Standard error is never closed: the process keeps using it.
  Error Close() override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!owned_ || fd_ < 0) return Error();
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return Error::Failed(strerror(errno));
    return Error();
  }

 private:
  std::mutex mu_;
  int fd_;
  const bool owned_;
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

// The system error text in the form the host's other tools print:
// "open PATH: no such file or directory".
std::string openErrorText(const std::string& path, int err) {
  std::string reason = strerror(err);
  if (!reason.empty()) {
    reason[0] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return "open " + path + ": " + reason;
}

}  // namespace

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
    return std::make_shared<loggerImpl>(STDERR_FILENO, false);
  }
  return NewFileLogger(value);
}

std::shared_ptr<PrinterCloser> NewFileLogger(const std::string& path) {
  int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) return std::make_shared<loggerImpl>(fd, true);
  const int err = errno;
  auto fallback = std::make_shared<loggerImpl>(STDERR_FILENO, false);
  fallback->Write(
      T("An error occurred when creating log file '{{.Path}}':\n{{.Error}}\n\n",
        {{"Path", path}, {"Error", openErrorText(path, err)}}));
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
