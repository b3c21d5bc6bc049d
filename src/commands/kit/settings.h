#ifndef MC_COMMANDS_KIT_SETTINGS_H_
#define MC_COMMANDS_KIT_SETTINGS_H_

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "commands/kit/declared_command.h"

namespace mc::commands {

// One setting a settings command shows: its label and its store key.
struct SettingsRow {
  const char* label;
  const char* key;
};

// The flow the endpoint and username commands share. Parses the switch
// unset (exit status 2 on failure or help), then: with unset, erases keys
// and says erased; without arguments, answers OK and a table of (label,
// value of key) rows; with one argument, calls set with it; with more,
// says "Incorrect Usage." and the full usage, exit status 1. The failure
// of a store write or of set is the outcome's, and no OK is said for it.
Outcome RunSettingsCommand(const CommandCall& call,
                           const std::vector<SettingsRow>& rows,
                           const std::string& erased,
                           const std::function<Error(const std::string&)>& set);

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_SETTINGS_H_
