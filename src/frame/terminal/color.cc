#include "frame/terminal/color.h"

#include <re2/re2.h>

#include <atomic>

#include "frame/platform/environment.h"
#include "frame/platform/io.h"

namespace mc::frame {
namespace {

// Set once at start-up; identity until then, so that nothing printed before
// the decision carries escape codes.
std::atomic<bool>& colorizerOn() {
  static std::atomic<bool> on{false};
  return on;
}

std::string escape(std::string_view text, int bold, int code) {
  std::string out = "\x1b[";
  out += std::to_string(bold);
  out += ';';
  out += std::to_string(code);
  out += 'm';
  out.append(text);
  out += "\x1b[0m";
  return out;
}

constexpr int kHeader = 39;
constexpr int kCommand = 33;
constexpr int kFailure = 31;
constexpr int kSuccess = 32;
constexpr int kEntityName = 36;
constexpr int kPrompt = 36;
constexpr int kTableContentHeader = 36;
constexpr int kWarning = 35;

}  // namespace

bool ColorsEnabled() {
  std::optional<std::string> setting =
      ProcessEnvironment().Get("QUELLON_COLOR");
  if (setting == "false") return false;
  if (setting == "true") return true;
  return IsTerminal(kStdoutFd);
}

void InitColors() { colorizerOn() = ColorsEnabled(); }

void SetColorsForTesting(bool enabled) { colorizerOn() = enabled; }

std::string Colorize(std::string_view text, int code) {
  if (!colorizerOn()) return std::string(text);
  return escape(text, 0, code);
}

std::string ColorizeBold(std::string_view text, int code) {
  if (!colorizerOn()) return std::string(text);
  return escape(text, 1, code);
}

std::string HeaderColor(std::string_view text) {
  return ColorizeBold(text, kHeader);
}
std::string CommandColor(std::string_view text) {
  return ColorizeBold(text, kCommand);
}
std::string FailureColor(std::string_view text) {
  return ColorizeBold(text, kFailure);
}
std::string SuccessColor(std::string_view text) {
  return ColorizeBold(text, kSuccess);
}
std::string EntityNameColor(std::string_view text) {
  return ColorizeBold(text, kEntityName);
}
std::string PromptColor(std::string_view text) {
  return ColorizeBold(text, kPrompt);
}
std::string TableContentHeaderColor(std::string_view text) {
  return ColorizeBold(text, kTableContentHeader);
}
std::string WarningColor(std::string_view text) {
  return ColorizeBold(text, kWarning);
}

std::string Decolorize(std::string_view text) {
  static const RE2 kSequence("\x1b\\[([0-9]{1,2}(;[0-9]{1,2})?)?[mK]");
  std::string out(text);
  RE2::GlobalReplace(&out, kSequence, "");
  return out;
}

}  // namespace mc::frame
