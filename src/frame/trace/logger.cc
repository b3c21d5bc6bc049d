#include "frame/trace/logger.h"

#include <mutex>

namespace mc::frame {
namespace {

class NullLogger : public Printer {
 public:
  void Write(const std::string&) override {}
};

std::shared_ptr<Printer>& current() {
  static std::shared_ptr<Printer> logger = std::make_shared<NullLogger>();
  return logger;
}

std::string defaultText(const util::Arg& a) {
  return util::Sprintf("%v", std::span<const util::Arg>(&a, 1));
}

}  // namespace

Printer& Logger() { return *current(); }

void SetLogger(std::shared_ptr<Printer> printer) {
  current() = std::move(printer);
}

namespace internal {

std::string JoinPrint(std::span<const util::Arg> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    bool is_string = args[i].kind() == util::Arg::Kind::kString;
    if (i > 0 && !is_string &&
        args[i - 1].kind() != util::Arg::Kind::kString) {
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
