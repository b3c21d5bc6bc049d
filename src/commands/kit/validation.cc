/*
 * Checks text typed at a prompt, returning an empty Error to accept it and the filled-in Message
 * to refuse it.
 */
#include "commands/kit/validation.h"

#include "util/format.h"
#include "util/numbers.h"

namespace mc::commands {

Error ValidationWrapper::IsIntegerOrNoValue(const std::string& text) const {
  int64_t v;
  if (text.empty() || !util::ParseInt64(text, 10, &v)) return Error();
  return Error::Failed(util::Format(Message, text));
}

Error ValidationWrapper::IsPortNumberOrNoValue(const std::string& text) const {
  int64_t v;
  // v is read only after a successful parse; "0" and "65536" parse but fall outside the range.
  if (text.empty() ||
      (!util::ParseInt64(text, 10, &v) && v >= 1 && v <= 65535)) {
    return Error();
  }
  return Error::Failed(util::Format(Message, text));
}

}  // namespace mc::commands
