#ifndef MC_COMMANDS_KIT_CREDENTIALS_H_
#define MC_COMMANDS_KIT_CREDENTIALS_H_

#include <map>
#include <string>

#include "base/error.h"
#include "frame/command/command.h"

namespace mc::frame {
class FlagSet;
class UI;
class PluginContext;
}  // namespace mc::frame

// The user and password of a cluster command: from its options, the store,
// the environment or prompts.
namespace mc::commands {

// The value of a text option that was not given.
inline constexpr char kNotSet[] = "NOTSET";
// The user name the user prompt offers.
inline constexpr char kDefaultUser[] = "clsadmin";
// The variable a script gives the password in when --password is not given.
inline constexpr char kPasswordVariable[] = "MC_PASSWORD";

// Registers the options user and password on parser, bound to the two
// variables, with marker as their default and the descriptions the flag
// map holds for them.
void InitializeUserNamePasswordArgs(
    std::string* user, std::string* password, const std::string& marker,
    const std::map<std::string, frame::Flag>& flags, frame::FlagSet& parser);

// Completes user and password: a variable still holding the marker is taken
// from the store (the user), from MC_PASSWORD when it is set and not empty
// (the password, so that scripts need not show it on a command line), or
// asked for (user with the default "clsadmin", password without echo). The
// password, however given, is hidden from the trace (HideInTrace). Fails,
// with the text to report, when a prompt fails or either value ends empty.
Error ValidateAndPromptUserNamePasswordArgs(std::string* user,
                                            std::string* password,
                                            const std::string& marker,
                                            frame::UI& ui,
                                            frame::PluginContext& context);

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_CREDENTIALS_H_
