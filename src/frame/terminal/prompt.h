#ifndef MC_FRAME_TERMINAL_PROMPT_H_
#define MC_FRAME_TERMINAL_PROMPT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "frame/platform/io.h"

namespace mc::frame {

struct PromptOptions {
  bool Required = false;     // empty input is an error instead of the default
  bool HideInput = false;    // read without echo
  bool HideDefault = false;  // do not show the current value
  bool NoLoop = false;       // return the first error instead of asking again
  // Runs on non-empty input before conversion.
  std::function<Error(const std::string&)> ValidateFunc;
  // Written to standard output when Ctrl-C ends a hidden input (a record
  // for a program reading it); empty for none.
  std::string InterruptRecord;
};

// Error texts of a prompt, compared by callers with ==.
const Error& ErrInputEmpty();
const Error& ErrInputNotNumber();
const Error& ErrInputNotFloatNumber();
const Error& ErrInputNotBool();
const Error& ErrInputOutOfRange();

// A dynamically typed destination: the answer is converted to the kind it
// currently holds.
using PromptValue = std::variant<bool, int64_t, uint64_t, double, std::string>;

// One question on the console. The destination's current value is the
// default. Resolve returns no error on success.
class Prompt {
 public:
  virtual ~Prompt() = default;
  virtual Error Resolve(bool* dest) = 0;
  virtual Error Resolve(int64_t* dest) = 0;
  virtual Error Resolve(int* dest) = 0;
  virtual Error Resolve(uint64_t* dest) = 0;
  virtual Error Resolve(double* dest) = 0;
  virtual Error Resolve(std::string* dest) = 0;
  virtual Error Resolve(PromptValue* dest) = 0;
};

// A prompt on the process's standard input and output. options may be null
// (no flags, no check); it is copied.
std::unique_ptr<Prompt> NewPrompt(const std::string& message,
                                  const PromptOptions* options);
// With choices, Resolve asks for the number of one of them and accepts only
// a string destination.
std::unique_ptr<Prompt> NewChoicesPrompt(
    const std::string& message, const std::vector<std::string>& choices,
    const PromptOptions* options);
// The same over any pair of streams, which must outlive the prompt. The
// input counts as a terminal only when it is standard input (Fd() 0) and
// that is a terminal.
std::unique_ptr<Prompt> NewPrompt(const std::string& message,
                                  const std::vector<std::string>& choices,
                                  const PromptOptions* options, Reader& in,
                                  Writer& out);

}  // namespace mc::frame

#endif  // MC_FRAME_TERMINAL_PROMPT_H_
