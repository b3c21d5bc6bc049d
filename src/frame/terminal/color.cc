#include "frame/terminal/color.h"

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

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number of ASCII digits at text[at...], counting no further than 3.
size_t digitsAt(std::string_view text, size_t at) {
  size_t n = 0;
  while (n < 3 && at + n < text.size() && isDigit(text[at + n])) ++n;
  return n;
}

bool endsSequence(std::string_view text, size_t at) {
  return at < text.size() && (text[at] == 'm' || text[at] == 'K');
}

// The length of the colour sequence ESC [ (N (; N)?)? m|K at text[at...],
// N being one or two digits; 0 when there is none. Only digits and ";" come
// between "[" and the final letter, so the sequence, if any, is the one
// that ends at the first letter.
size_t sequenceAt(std::string_view text, size_t at) {
  if (text.compare(at, 2, "\x1b[") != 0) return 0;
  size_t i = at + 2;
  const size_t first = digitsAt(text, i);
  if (first > 2) return 0;
  if (first > 0) {
    i += first;
    if (i < text.size() && text[i] == ';') {
      const size_t second = digitsAt(text, i + 1);
      if (second == 0 || second > 2) return 0;
      i += 1 + second;
    }
  }
  return endsSequence(text, i) ? i + 1 - at : 0;
}

}  // namespace

// Plain code rather than a regular expression: this runs for every table
// and compiling the pattern cost more than the rest of a short command.
std::string Decolorize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  for (size_t at = text.find('\x1b'); at != std::string_view::npos;
       at = text.find('\x1b', at)) {
    if (const size_t n = sequenceAt(text, at)) {
      out.append(text, done, at - done);
      at += n;
      done = at;
    } else {
      ++at;
    }
  }
  out.append(text, done);
  return out;
}

}  // namespace mc::frame
