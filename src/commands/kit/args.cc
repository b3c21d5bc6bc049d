/*
 * Turns stored settings, the command line, the environment and prompts into what a cluster command
 * needs to connect: a base URL with a port, and a user and password. The two endpoint getters
 * share one path, which checks the stored endpoint and then adds the port stored under the
 * gateway's key. Credentials take two steps in a fixed order: registration gives both options a
 * marker as default, and after parsing, completion replaces a value that still equals it. Failures
 * travel up as values until a report function prints them and sets the exit status.
 */
#include "commands/kit/args.h"

#include "commands/kit/common.h"
#include "frame/command/exit_status.h"
#include "frame/command/usage.h"
#include "frame/store/plugin_config.h"
#include "frame/plugin/plugin_context.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "frame/trace/sanitize.h"
#include "util/format.h"
#include "util/numbers.h"
#include "util/visible.h"

namespace mc::commands {
namespace {

Result<std::string> getEndpoint(frame::PluginContext& context) {
  auto stored = context.PluginConfig().GetString(kEndpointKey);
  // A read error and an empty value both count as no endpoint. A value that is present but invalid
  // gets its own message, which quotes it.
  if (!stored.error && !stored.value.empty()) {
    if (IsValidEndpoint(stored.value)) return stored.value;
    return Error::Failed(util::Format(
        "Supplied endpoint '%s' was not a valid URL.\nCall endpoint again with "
        "a valid URL (e.g. %s).",
        util::VisibleValue(stored.value), kEndpointExample));
  }
  return Error::Failed(util::Format(
      "Endpoint was not set or found. Call endpoint first.\nEndpoint "
      "usage:\n%s",
      frame::CommandColor(EndpointBriefUsage())));
}

Result<std::string> getEndpointWithPort(frame::PluginContext& context,
                                        const std::string& port_key) {
  Result<std::string> endpoint = getEndpoint(context);
  if (!endpoint) return endpoint;
  int64_t port = context.PluginConfig().GetIntWithDefault(port_key, -1).value;
  // The default -1 marks a port that is missing or not stored as a number, so a knoxPort of true
  // ends in the same message as none.
  if (port == -1) {
    return Error::Failed(util::Format(
        "Port %s was not set or found. Call endpoint first.\nEndpoint "
        "usage:\n%s",
        port_key, frame::CommandColor(EndpointBriefUsage())));
  }
  auto url = SetUrlPort(*endpoint, port);
  if (!url) return url.error();
  return url->String();
}

}  // namespace

Result<std::string> GetKnoxEndpoint(frame::PluginContext& context) {
  return getEndpointWithPort(context, kKnoxPortKey);
}

Result<std::string> GetAmbariEndpoint(frame::PluginContext& context) {
  return getEndpointWithPort(context, kAmbariPortKey);
}

bool IsValidEndpoint(std::string_view text) {
  auto url = util::Parse(text);
  return url && url->Scheme == "https" && !url->Host.empty();
}

Result<util::URL> NormalizeURL(std::string_view text) {
  auto url = util::Parse(text);
  if (!url) return url.error();
  // Filling a fresh URL is what drops user info, path, query and fragment. Without a ":" in the
  // host, find gives npos and substr keeps all of it.
  util::URL out;
  out.Scheme = url->Scheme;
  out.Host = url->Host.substr(0, url->Host.find(':'));
  return out;
}

Result<util::URL> SetUrlPort(std::string_view text, int64_t port) {
  auto url = util::Parse(text);
  if (!url) return url.error();
  size_t colon = url->Host.rfind(':');
  // The old port goes before the new one is appended: host h:1 is cut to h and then becomes
  // h:9443. Path and query stay as parsed.
  if (colon != std::string::npos && colon > 0) url->Host.resize(colon);
  url->Host += ":" + std::to_string(port);
  return url;
}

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
  // Only the exact marker means not given. A user passed as an empty string skips the store and
  // the prompt and is refused by the last check.
  if (*user == marker) {
    auto stored = context.PluginConfig().GetString(kUsernameKey);
    if (!stored.error && !stored.value.empty()) {
      *user = stored.value;
      ui.Say("Current user is '%s'",
             frame::EntityNameColor(util::VisibleValue(*user)));
    } else {
      *user = kDefaultUser;
      // Resolve offers what *user holds and keeps it on Enter, so the default is assigned first. A
      // true result means that the prompt failed.
      if (ui.Prompt("User", nullptr)->Resolve(user)) {
        return Error::Failed(
            "Unable to obtain username from command line argument or prompt.");
      }
    }
  }
  if (*password == marker) {
    if (std::string from_env = context.Environment().GetOr(kPasswordVariable);
        !from_env.empty()) {
      *password = std::move(from_env);
    }
  }
  // Tested again because the environment may just have filled it in. Clearing the marker keeps it
  // from being taken as the password when the user presses Enter.
  if (*password == marker) {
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

bool ReportFailure(frame::UI& ui, const Error& err) {
  if (!err) return false;
  // Passed as an argument, not as the format, so a % in quoted user input prints as it is.
  ui.Failed("%s", err.Text());
  frame::ExitStatus() = 1;
  return true;
}

void ReportUsageFailure(frame::UI& ui, const frame::BasicCommand& command,
                        const std::string& text) {
  ui.Failed("%s", text);
  ui.SayText(command.fullUsage());
  frame::ExitStatus() = 1;
}

void RunSettingsCommand(const frame::BasicCommand& command, frame::UI& ui,
                        frame::PluginContext& context,
                        const std::vector<std::string>& args,
                        const std::vector<SettingsRow>& rows,
                        const std::string& erased,
                        const std::function<Error(const std::string&)>& set) {
  auto flag_map = frame::FlagMap(command.flags());
  frame::FlagSet parser(command.Name(), [&command] { command.dumpUsage(); });
  bool unset = false;
  parser.Bool(&unset, "unset", false, flag_map["unset"].Description);
  parser.ParseOrExit(args);

  frame::PluginConfig& config = context.PluginConfig();
  if (unset) {
    Error first;
    for (const SettingsRow& row : rows) {
      Error e = config.Erase(row.key);
      // Erasing goes on after a failure, so the other keys are still tried; the first error is the
      // one reported.
      if (e && !first) first = e;
    }
    if (ReportFailure(ui, first)) return;
    ui.Ok();
    ui.Say("%s", erased);
    return;
  }
  const std::vector<std::string>& positional = parser.Args();
  if (positional.empty()) {
    auto table = ui.Table({"", ""});
    for (const SettingsRow& row : rows) {
      // Read back from the settings file, which may have been edited.
      const std::string value =
          config.GetStringWithDefault(row.key, "No value set").value;
      table->Add({row.label, util::VisibleValue(value)});
    }
    ui.Ok();
    table->Print();
    return;
  }
  if (positional.size() > 1) {
    ui.Say("Incorrect Usage.\n%s", command.fullUsage());
    frame::ExitStatus() = 1;
    return;
  }
  ReportFailure(ui, set(positional[0]));
}

Error ValidationWrapper::IsIntegerOrNoValue(const std::string& text) const {
  int64_t v;
  if (text.empty() || !util::ParseInt64(text, 10, &v)) return Error();
  return Error::Failed(util::Format(Message, text));
}

Error ValidationWrapper::IsPortNumberOrNoValue(const std::string& text) const {
  int64_t v;
  // ParseInt64 returns true on failure, so v is read only after a successful parse. 70000 parses
  // but is out of range, and gets the same message as abc.
  if (text.empty() ||
      (!util::ParseInt64(text, 10, &v) && v >= 1 && v <= 65535)) {
    return Error();
  }
  return Error::Failed(util::Format(Message, text));
}

ClusterArgs::ClusterArgs(const frame::BasicCommand& command)
    : flags_(frame::FlagMap(command.flags())),
      parser_(command.Name(), [&command] { command.dumpUsage(); }) {
  // The parser is bound to these two members and its hook refers to command, so command must
  // outlive this object.
  InitializeUserNamePasswordArgs(&user_, &password_, kNotSet, flags_, parser_);
}

std::string ClusterArgs::Description(const std::string& name) const {
  auto it = flags_.find(name);
  return it == flags_.end() ? std::string() : it->second.Description;
}

Error ClusterArgs::CompleteCredentials(frame::UI& ui,
                                       frame::PluginContext& context) {
  // Needs ParseOrExit first: until then both values are the marker, and options on the command
  // line would be passed over. A failure leaves credentials_ unchanged.
  if (Error e = ValidateAndPromptUserNamePasswordArgs(&user_, &password_,
                                                      kNotSet, ui, context)) {
    return e;
  }
  credentials_ = frame::Credentials(user_, password_);
  return Error();
}

}  // namespace mc::commands
