/*
 * Asks a question, reads one line and stores it in the destination's type, asking again after a
 * bad answer unless NoLoop is set. The factory functions build a promptImpl, whose Resolve
 * overloads share one template that chooses between free text and a numbered list. Both loops take
 * a trimmed answer from readAnswer. Free text then passes ValidateFunc and the convert overload
 * for its type, while a list answer is parsed and checked against the number of choices. The
 * destination changes only once an answer is accepted, so an empty optional answer keeps the
 * current value.
 */
#include "frame/terminal/prompt.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <type_traits>

#include "frame/i18n/i18n.h"
#include "frame/platform/terminal.h"
#include "frame/terminal/color.h"
#include "util/format.h"

namespace mc::frame {
namespace {

// Go's unicode.IsSpace, matched on the UTF-8 bytes, so that the answer keeps
// every other byte exactly as typed.
size_t spaceAt(std::string_view s, size_t i) {
  // Two or three bytes each in UTF-8, which is why trimSpace looks back at most three.
  static constexpr std::string_view kWide[] = {
      "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
      "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
      "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  switch (s[i]) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
      return 1;
  }
  for (std::string_view w : kWide) {
    // Near the end substr returns fewer bytes, so a cut-off character compares unequal instead of
    // being read past the end.
    if (s.substr(i, w.size()) == w) return w.size();
  }
  return 0;
}

std::string trimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t n = spaceAt(s, start);
    if (n == 0) break;
    start += n;
  }
  size_t end = s.size();
  while (end > start) {
    // A white space character ends here when one starts 1 to 3 bytes back.
    size_t n = 0;
    // The length must equal the distance back, so that the space ends exactly at end. For U+00A0,
    // the bytes C2 A0, one byte back matches nothing and two bytes back gives 2. The limit end -
    // start keeps the search out of what the first loop removed.
    for (size_t back = 1; back <= 3 && back <= end - start && n == 0; ++back) {
      size_t k = spaceAt(s, end - back);
      if (k == back) n = k;
    }
    if (n == 0) break;
    end -= n;
  }
  return std::string(s.substr(start, end - start));
}

// Reads up to a line feed one byte at a time, so that nothing after the
// line is taken from the input. A line that the input ends before its line
// feed is dropped.
Result<std::string> readLine(Reader& in) {
  std::string line;
  for (;;) {
    char c;
    Result<size_t> n = in.Read(&c, 1);
    if (!n) return n.error();
    if (*n == 0) return Error::EndOfInput();
    // Trimming also drops the carriage return of a CRLF line. A blank line gives an empty string,
    // which callers can tell from the end of input, an error.
    if (c == '\n') return trimSpace(line);
    line += c;
  }
}

// Accepts decimal digits with one optional sign. The sign is taken off by hand because from_chars
// refuses a leading plus.
std::optional<int64_t> parseInt(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t magnitude;
  // The unsigned parse refuses a second sign.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  // Refuses a lone sign, a value beyond 64 bits and trailing characters as in "12a". magnitude has
  // no initial value and is used only after this check.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  constexpr uint64_t kLimit = static_cast<uint64_t>(INT64_MAX);
  // The negative side reaches one further: for -9223372036854775808 the magnitude is kLimit + 1,
  // and the unsigned subtraction wraps instead of overflowing, giving INT64_MIN.
  if (negative) {
    if (magnitude > kLimit + 1) return std::nullopt;
    return static_cast<int64_t>(0 - magnitude);
  }
  if (magnitude > kLimit) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

// Takes no sign at all: "+5" and "-5" are both refused.
std::optional<uint64_t> parseUint(std::string_view s) {
  uint64_t v;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return v;
}

std::optional<double> parseFloat(const std::string& s) {
  // strtod would accept the form "nan(...)"; the parenthesis rules it out.
  if (s.empty() || s.find('(') != std::string::npos) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // strtod stops at the first character it cannot use, so anything left over makes the answer
  // invalid.
  if (end != s.c_str() + s.size()) return std::nullopt;
  // Only overflow is refused: "1e999" fails, "1e-999" passes as a value at or near zero, and a
  // typed "inf" passes because it sets no ERANGE.
  if (errno == ERANGE && std::isinf(v)) return std::nullopt;
  return v;
}

Error convert(const std::string& answer, bool* dest) {
  std::string lower = answer;
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF, which bytes above 127 could be.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (lower == "y" || lower == "yes") {
    *dest = true;
  } else if (lower == "n" || lower == "no") {
    *dest = false;
  } else {
    return ErrInputNotBool();
  }
  return Error();
}

Error convert(const std::string& answer, int64_t* dest) {
  std::optional<int64_t> v = parseInt(answer);
  if (!v) return ErrInputNotNumber();
  *dest = *v;
  return Error();
}

// A number the destination cannot hold is refused rather than cut short.
Error convert(const std::string& answer, int* dest) {
  std::optional<int64_t> v = parseInt(answer);
  // 3000000000 parses as int64_t but is refused where int has 32 bits.
  if (!v || *v < INT_MIN || *v > INT_MAX) return ErrInputNotNumber();
  *dest = static_cast<int>(*v);
  return Error();
}

Error convert(const std::string& answer, uint64_t* dest) {
  std::optional<uint64_t> v = parseUint(answer);
  if (!v) return ErrInputNotNumber();
  *dest = *v;
  return Error();
}

Error convert(const std::string& answer, double* dest) {
  std::optional<double> v = parseFloat(answer);
  if (!v) return ErrInputNotFloatNumber();
  *dest = *v;
  return Error();
}

Error convert(const std::string& answer, std::string* dest) {
  *dest = answer;
  return Error();
}

// The answer is converted to the kind the value holds now.
Error convert(const std::string& answer, PromptValue* dest) {
  // Works on a copy whose held type selects the convert overload, so a value holding a double is
  // parsed as a floating point number and still holds a double afterwards.
  PromptValue next = *dest;
  Error err =
      std::visit([&](auto& held) { return convert(answer, &held); }, next);
  if (!err) *dest = std::move(next);
  return err;
}

// Go-style pointer names for the error about an unsupported destination. PromptValue matches none
// of the cases and gets the last one.
template <class T>
const char* typeName() {
  if constexpr (std::is_same_v<T, bool>) return "*bool";
  if constexpr (std::is_same_v<T, int64_t>) return "*int64";
  if constexpr (std::is_same_v<T, int>) return "*int";
  if constexpr (std::is_same_v<T, uint64_t>) return "*uint64";
  if constexpr (std::is_same_v<T, double>) return "*float64";
  if constexpr (std::is_same_v<T, std::string>) return "*string";
  return "*interface {}";
}

// Picks the line shown before asking again. An error that is none of these, such as one from
// ValidateFunc, is shown with its own text.
std::string retryLine(const Error& err) {
  if (err == ErrInputEmpty()) return T("Please enter value.");
  if (err == ErrInputNotNumber()) return T("Please enter a valid number.");
  if (err == ErrInputNotFloatNumber()) {
    return T("Please enter a valid floating number.");
  }
  if (err == ErrInputNotBool()) {
    return T("Please enter 'y', 'n', 'yes' or 'no'.");
  }
  return err.Text();
}

// Owns copies of the message, choices and options but only refers to the streams. Nothing in it
// changes while a question is resolved, so the same prompt can be asked again.
class promptImpl : public Prompt {
 public:
  promptImpl(std::string message, std::vector<std::string> choices,
             PromptOptions options, Reader& in, Writer& out)
      : message_(std::move(message)),
        choices_(std::move(choices)),
        options_(std::move(options)),
        in_(in),
        out_(out) {}

  Error Resolve(bool* dest) override { return resolve(dest); }
  Error Resolve(int64_t* dest) override { return resolve(dest); }
  Error Resolve(int* dest) override { return resolve(dest); }
  Error Resolve(uint64_t* dest) override { return resolve(dest); }
  Error Resolve(double* dest) override { return resolve(dest); }
  Error Resolve(std::string* dest) override { return resolve(dest); }
  Error Resolve(PromptValue* dest) override { return resolve(dest); }

 private:
  // Null is refused first because the default is read from *dest. A list with a destination other
  // than a string fails before anything is written.
  template <class T>
  Error resolve(T* dest) {
    if (dest == nullptr) {
      return Error::Failed(
          util::Format("%s (%v)", message_, "invalid destination: nil"));
    }
    if (choices_.empty()) return resolvePlain(dest);
    if constexpr (std::is_same_v<T, std::string>) {
      return resolveChoices(dest);
    } else {
      util::Arg type = util::Arg(0).WithType(typeName<T>());
      return Error::Failed(util::Format("%s (unsupported destination type: %T)",
                                        message_, type));
    }
  }

  template <class T>
  Error resolvePlain(T* dest) {
    // Built once, before the loop, from the value the destination holds at the start.
    const std::string text = plainText(*dest);
    for (;;) {
      Result<std::string> answer = readAnswer(text);
      // A failed read ends the question even when looping is allowed; with the input at its end,
      // asking again would fail in the same way.
      if (!answer) return answer.error();
      Error err;
      // ValidateFunc sees the trimmed text, and conversion runs only if it finds no error. An
      // empty optional answer skips both and counts as success.
      if (!answer->empty()) {
        if (options_.ValidateFunc) err = options_.ValidateFunc(*answer);
        if (!err) err = convert(*answer, dest);
      } else if (options_.Required) {
        err = ErrInputEmpty();
      }
      if (!err) return Error();
      if (options_.NoLoop) return err;
      write(FailureColor(retryLine(err)) + "\n");
    }
  }

  // Lists the choices numbered from 1 and stores the text of the chosen one, not its number.
  Error resolveChoices(std::string* dest) {
    std::string text = message_;
    for (size_t i = 0; i < choices_.size(); ++i) {
      text += "\n" + util::Format("%d. %s", i + 1, choices_[i]);
    }
    text += T("\nEnter a number");
    if (!options_.HideDefault && !options_.Required) {
      size_t current = 0;
      for (size_t i = 0; i < choices_.size(); ++i) {
        // The search does not stop at a match, so of equal choices the last is shown: for a, b, a
        // with the value a, the hint is (3). Zero means the value is not in the list and gives
        // empty brackets.
        if (choices_[i] == *dest) current = i + 1;
      }
      text += current > 0 ? util::Format(" (%d)", current) : " ()";
    }
    // One line serves every bad answer here, whereas NoLoop returns the particular error.
    const std::string retry =
        T("Please enter a number between 1 to {{.Count}}.",
          {{"Count", std::to_string(choices_.size())}});
    for (;;) {
      Result<std::string> answer = readAnswer(text);
      if (!answer) return answer.error();
      Error err;
      if (!answer->empty()) {
        // With three choices 1 to 3 pass, and 3 picks index 2. The test for values below 1 comes
        // before the cast to unsigned, which would turn a negative number into a huge one.
        std::optional<int64_t> n = parseInt(*answer);
        if (!n) {
          err = ErrInputNotNumber();
        } else if (*n < 1 || static_cast<uint64_t>(*n) > choices_.size()) {
          err = ErrInputOutOfRange();
        } else {
          *dest = choices_[*n - 1];
        }
      } else if (options_.Required) {
        err = ErrInputEmpty();
      }
      if (!err) return Error();
      if (options_.NoLoop) return err;
      write(FailureColor(retry) + "\n");
    }
  }

  // The capital letter marks what an empty answer means. A required answer has no default, so
  // neither letter is a capital.
  std::string plainText(bool value) const {
    if (options_.HideDefault) return message_;
    if (options_.Required) return message_ + " [y/n]";
    return message_ + (value ? " [Y/n]" : " [y/N]");
  }
  // Serves the types without an overload of their own, for example "Port (80)" for the message
  // "Port".
  template <class T>
  std::string plainText(const T& value) const {
    if (options_.HideDefault || options_.Required) return message_;
    return util::Format("%s (%v)", message_, value);
  }
  // Dispatches on the held type, so a held bool gets the [Y/n] form.
  std::string plainText(const PromptValue& value) const {
    return std::visit([&](const auto& held) { return plainText(held); }, value);
  }

  Result<std::string> readAnswer(const std::string& text) {
    write(text + PromptColor(">") + " ");
    // Both tests are needed: another reader may be in use while the process's standard input is a
    // terminal.
    const bool terminal = in_.Fd() == kStdinFd && IsTerminal(kStdinFd);
    // A hidden answer is not copied to the output, even from piped input. Without a terminal there
    // is no echo to switch off, so the line is read normally.
    if (options_.HideInput) {
      Result<std::string> line = terminal ? readSecret() : readLine(in_);
      // The Enter that ended the line was not echoed.
      write("\n");
      return line;
    }
    Result<std::string> line = readLine(in_);
    // A transcript of piped input shows each answer after its question.
    if (line && !terminal) write(*line + "\n");
    return line;
  }

  Result<std::string> readSecret() {
    // Uses the descriptor behind out_ when there is one, otherwise standard output.
    const auto* fd_out = dynamic_cast<const FdWriter*>(&out_);
    const int line_fd = fd_out != nullptr ? fd_out->fd() : kStdoutFd;
    // quiet has to stay alive until readLine has returned, so it is held in a local that spans the
    // read.
    Result<std::unique_ptr<EchoOff>> quiet =
        EchoOff::Begin(in_.Fd(), line_fd, options_.InterruptRecord);
    if (!quiet) return quiet.error();
    return readLine(in_);
  }

  // A failed write is ignored, and the answer is still read.
  void write(const std::string& text) { (void)out_.Write(text); }

  const std::string message_;
  const std::vector<std::string> choices_;
  const PromptOptions options_;
  Reader& in_;
  Writer& out_;
};

// Null stands for the default options. The copy lets the caller's object go away before the prompt
// does.
PromptOptions copyOptions(const PromptOptions* options) {
  return options != nullptr ? *options : PromptOptions();
}

}  // namespace

// This and the functions below build their error on the first call and return the same object
// afterwards, so it is ready even when used during static initialisation.
const Error& ErrInputEmpty() {
  static const Error e = Error::Failed("input is empty");
  return e;
}
const Error& ErrInputNotNumber() {
  static const Error e = Error::Failed("input is not a number");
  return e;
}
const Error& ErrInputNotFloatNumber() {
  static const Error e = Error::Failed("input is not a floating point number");
  return e;
}
const Error& ErrInputNotBool() {
  static const Error e = Error::Failed("input must be 'y', 'n', 'yes' or 'no'");
  return e;
}
// Comes only from the numbered list, which has its own retry line, so retryLine has no case for
// it.
const Error& ErrInputOutOfRange() {
  static const Error e = Error::Failed("input is out of range");
  return e;
}

// The empty list of choices is what makes resolve treat this as a free text question.
std::unique_ptr<Prompt> NewPrompt(const std::string& message,
                                  const PromptOptions* options) {
  return NewPrompt(message, {}, options, StdinReader(), StdoutWriter());
}

// An empty choices list gives the same prompt as NewPrompt, one that accepts every destination
// type.
std::unique_ptr<Prompt> NewChoicesPrompt(
    const std::string& message, const std::vector<std::string>& choices,
    const PromptOptions* options) {
  return NewPrompt(message, choices, options, StdinReader(), StdoutWriter());
}

std::unique_ptr<Prompt> NewPrompt(const std::string& message,
                                  const std::vector<std::string>& choices,
                                  const PromptOptions* options, Reader& in,
                                  Writer& out) {
  return std::make_unique<promptImpl>(message, choices, copyOptions(options),
                                      in, out);
}

}  // namespace mc::frame
