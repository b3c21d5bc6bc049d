#ifndef MC_COMMANDS_ARGS_ARGS_H_
#define MC_COMMANDS_ARGS_ARGS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "frame/command/basic_command.h"
#include "frame/command/flags.h"
#include "util/url.h"

namespace mc::frame {
class UI;
class PluginContext;
}  // namespace mc::frame

// The cluster connection settings every cluster command resolves first:
// the base URLs from the store, and the user and password from options,
// the store or prompts.
namespace mc::commands {

// Store keys.
inline constexpr char kEndpointKey[] = "endpoint";
inline constexpr char kAmbariPortKey[] = "ambariPort";
inline constexpr char kKnoxPortKey[] = "knoxPort";
inline constexpr char kUsernameKey[] = "username";

// The value of a text option that was not given.
inline constexpr char kNotSet[] = "NOTSET";
// The user name the user prompt offers.
inline constexpr char kDefaultUser[] = "clsadmin";
// The variable a script gives the password in when --password is not given.
inline constexpr char kPasswordVariable[] = "MC_PASSWORD";
inline constexpr int64_t kDefaultAmbariPort = 9443;
inline constexpr int64_t kDefaultKnoxPort = 8443;

// The stored endpoint with the stored Knox (Ambari) port appended to its
// host; or, after printing the failure and setting ExitStatus() to 1, the
// empty text.
std::string GetKnoxEndpoint(frame::UI& ui, frame::PluginContext& context);
std::string GetAmbariEndpoint(frame::UI& ui, frame::PluginContext& context);

// True when text parses as a URL with the scheme https (any letter case)
// and a non-empty host.
bool IsValidEndpoint(std::string_view text);
// Only the scheme (lower case) and the host up to its first ":".
Result<util::URL> NormalizeURL(std::string_view text);
// The URL with its host's port replaced by port (or added).
Result<util::URL> SetUrlPort(std::string_view text, int64_t port);

// Registers the options user and password on parser, bound to the two
// variables, with marker as their default and the descriptions the flag
// map holds for them.
void InitializeUserNamePasswordArgs(std::string* user, std::string* password,
                                    const std::string& marker,
                                    const std::map<std::string, frame::Flag>& flags,
                                    frame::FlagSet& parser);

// Completes user and password: a variable still holding the marker is taken
// from the store (the user), from MC_PASSWORD when it is set and not empty
// (the password, so that scripts need not show it on a command line), or
// asked for (user with the default "clsadmin", password without echo). The
// password, however given, is hidden from the trace (HideInTrace). Fails,
// after printing the reason and setting ExitStatus() to 1, when a prompt
// fails or either value ends empty.
Error ValidateAndPromptUserNamePasswordArgs(std::string* user,
                                            std::string* password,
                                            const std::string& marker,
                                            frame::UI& ui,
                                            frame::PluginContext& context);

// When err is a failure: prints its text with Failed, sets ExitStatus() to
// 1 and returns true.
bool ReportFailure(frame::UI& ui, const Error& err);

// The flow the endpoint and username commands share. Parses the switch
// unset (exit status 2 on failure or help), then: with unset, erases keys
// and says erased; without arguments, says OK and shows a table of
// (label, value of key) rows; with one argument, calls set with it; with
// more, says "Incorrect Usage." and the full usage. A failed store write is
// reported instead of OK; every failure sets ExitStatus() to 1.
struct SettingsRow {
  const char* label;
  const char* key;
};
void RunSettingsCommand(const frame::BasicCommand& command, frame::UI& ui,
                        frame::PluginContext& context,
                        const std::vector<std::string>& args,
                        const std::vector<SettingsRow>& rows,
                        const std::string& erased,
                        const std::function<void(const std::string&)>& set);

// Input checks for prompts. Message is a format with one %s, filled with
// the refused text.
struct ValidationWrapper {
  std::string Message;

  // Passes the empty text and a decimal integer that fits 64 bits.
  Error IsIntegerOrNoValue(const std::string& text) const;
  // Passes the empty text and a decimal integer from 1 to 65535.
  Error IsPortNumberOrNoValue(const std::string& text) const;
};

// The start every cluster command shares, after its endpoint was resolved:
//
//   std::string endpoint = GetKnoxEndpoint(ui, context);
//   if (frame::ExitStatus() != 0) return;
//   ClusterArgs a(*this);
//   a.parser().Bool(&verbose, "verbose", false, a.Description("verbose"));
//   a.ParseOrExit(args);               // exit status 2 on failure or help
//   ... check a.Args() ...
//   if (a.CompleteCredentials(ui, context)) return;
//   ... use a.user(), a.password() ...
class ClusterArgs {
 public:
  // A parser named after the command, its help hook the command's usage,
  // with the user and password options registered.
  explicit ClusterArgs(const frame::BasicCommand& command);
  ClusterArgs(const ClusterArgs&) = delete;
  ClusterArgs& operator=(const ClusterArgs&) = delete;

  frame::FlagSet& parser() { return parser_; }
  // The description of one of the command's options.
  std::string Description(const std::string& name) const;

  void ParseOrExit(const std::vector<std::string>& args) {
    parser_.ParseOrExit(args);
  }
  const std::vector<std::string>& Args() const { return parser_.Args(); }

  // ValidateAndPromptUserNamePasswordArgs on the two options.
  Error CompleteCredentials(frame::UI& ui, frame::PluginContext& context);

  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

 private:
  std::map<std::string, frame::Flag> flags_;
  frame::FlagSet parser_;
  std::string user_ = kNotSet;
  std::string password_ = kNotSet;
};

}  // namespace mc::commands

#endif  // MC_COMMANDS_ARGS_ARGS_H_
