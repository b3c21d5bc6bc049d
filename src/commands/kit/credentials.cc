/*
 * Binds the user and password options to two variables and later fills in what the command line
 * left out. The marker links the two steps: it is registered as the default, and a variable still
 * equal to it after parsing counts as not given. Each source is tried only while that holds, so an
 * option wins over the store or the environment, and a prompt comes last.
 */
#include "commands/kit/credentials.h"

#include "commands/kit/endpoints.h"
#include "frame/command/flags.h"
#include "frame/plugin/plugin_context.h"
#include "frame/store/plugin_config.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "frame/trace/sanitize.h"
#include "util/visible.h"

namespace mc::commands {

void InitializeUserNamePasswordArgs(
    std::string* user, std::string* password, const std::string& marker,
    const std::map<std::string, frame::Flag>& flags, frame::FlagSet& parser) {
  auto description = [&flags](const std::string& name) {
    auto it = flags.find(name);
    return it == flags.end() ? std::string() : it->second.Description;
  };
  parser.String(user, "user", marker, description("user"));
  parser.String(password, "password", marker, description("password"));
}

Error ValidateAndPromptUserNamePasswordArgs(std::string* user,
                                            std::string* password,
                                            const std::string& marker,
                                            frame::UI& ui,
                                            frame::PluginContext& context) {
  // An option given as an empty string differs from the marker, so it skips the store and the
  // prompt and fails at the final check.
  if (*user == marker) {
    auto stored = context.PluginConfig().GetString(kUsernameKey);
    if (!stored.error && !stored.value.empty()) {
      *user = stored.value;
      ui.Say("Current user is '%s'",
             frame::EntityNameColor(util::VisibleValue(*user)));
    } else {
      *user = kDefaultUser;
      // The variable holds the default name going in, and a true result means the prompt failed.
      if (ui.Prompt("User", nullptr)->Resolve(user)) {
        return Error::Failed(
            "Unable to obtain username from command line argument or prompt.");
      }
    }
  }
  if (*password == marker) {
    // An empty variable counts as unset: the marker stays and the prompt below follows.
    if (std::string from_env = context.Environment().GetOr(kPasswordVariable);
        !from_env.empty()) {
      *password = std::move(from_env);
    }
  }
  if (*password == marker) {
    // Cleared so that the marker cannot pass for a password at the prompt.
    password->clear();
    frame::PromptOptions options;
    options.HideDefault = true;
    options.HideInput = true;
    if (ui.Prompt("Password", &options)->Resolve(password)) {
      return Error::Failed(
          "Unable to obtain password from command line argument or prompt.");
    }
  }
  frame::HideInTrace(*password);
  if (!user->empty() && !password->empty()) return Error();
  return Error::Failed(
      "Unable to obtain user and password from command line argument or "
      "prompt.");
}

}  // namespace mc::commands
