#ifndef MC_COMMANDS_KIT_VALIDATION_H_
#define MC_COMMANDS_KIT_VALIDATION_H_

#include <string>

#include "base/error.h"

namespace mc::commands {

// Input checks for prompts. Message is a format with one %s, filled with
// the refused text.
struct ValidationWrapper {
  std::string Message;

  // Passes the empty text and a decimal integer that fits 64 bits.
  Error IsIntegerOrNoValue(const std::string& text) const;
  // Passes the empty text and a decimal integer from 1 to 65535.
  Error IsPortNumberOrNoValue(const std::string& text) const;
};

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_VALIDATION_H_
