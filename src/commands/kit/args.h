#ifndef MC_COMMANDS_KIT_ARGS_H_
#define MC_COMMANDS_KIT_ARGS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "frame/command/basic_command.h"
#include "frame/command/flags.h"
#include "frame/http/credentials.h"
#include "util/url.h"

namespace mc::frame {
class UI;
class PluginContext;
}  // namespace mc::frame

// The cluster connection settings every cluster command resolves first:
// the base URLs from the store, and the user and password from options,
// the store or prompts.
//
// How the commands report a failure: a helper that can fail returns an
// Error, or a Result, carrying the final user-facing text and prints
// nothing for it; the command's Run, or the one runner it hands its work
// to, prints that text once with ReportFailure, which also sets the exit
// status. A failure followed by the command's usage goes through
// ReportUsageFailure instead. Prompts still print as they ask, so a failed
// prompt's text is returned and printed after the prompt line. Where two
// failures are shown for one run, the caller reports both on purpose and
// says why where it does.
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
// host; or why there is none (no endpoint, an invalid one, no port).
Result<std::string> GetKnoxEndpoint(frame::PluginContext& context);
Result<std::string> GetAmbariEndpoint(frame::PluginContext& context);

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
// with the text to report, when a prompt fails or either value ends empty.
Error ValidateAndPromptUserNamePasswordArgs(std::string* user,
                                            std::string* password,
                                            const std::string& marker,
                                            frame::UI& ui,
                                            frame::PluginContext& context);

// When err is a failure: prints its text with Failed, sets ExitStatus() to
// 1 and returns true.
bool ReportFailure(frame::UI& ui, const Error& err);
template <typename T>
bool ReportFailure(frame::UI& ui, const Result<T>& result) {
  return !result && ReportFailure(ui, result.error());
}

// Reports text with Failed, then says the command's full usage; sets
// ExitStatus() to 1.
void ReportUsageFailure(frame::UI& ui, const frame::BasicCommand& command,
                        const std::string& text);

// The flow the endpoint and username commands share. Parses the switch
// unset (exit status 2 on failure or help), then: with unset, erases keys
// and says erased; without arguments, says OK and shows a table of
// (label, value of key) rows; with one argument, calls set with it; with
// more, says "Incorrect Usage." and the full usage. The failure of a store
// write or of set is reported instead of OK; every failure sets
// ExitStatus() to 1.
struct SettingsRow {
  const char* label;
  const char* key;
};
void RunSettingsCommand(const frame::BasicCommand& command, frame::UI& ui,
                        frame::PluginContext& context,
                        const std::vector<std::string>& args,
                        const std::vector<SettingsRow>& rows,
                        const std::string& erased,
                        const std::function<Error(const std::string&)>& set);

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
//   Result<std::string> endpoint = GetKnoxEndpoint(context);
//   if (ReportFailure(ui, endpoint)) return;
//   ClusterArgs a(*this);
//   a.parser().Bool(&verbose, "verbose", false, a.Description("verbose"));
//   a.ParseOrExit(args);               // exit status 2 on failure or help
//   ... check a.Args() ...
//   if (ReportFailure(ui, a.CompleteCredentials(ui, context))) return;
//   client.SetCredentials(a.credentials());  // once, before any call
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
  // Made by CompleteCredentials, for the run's REST client.
  const frame::Credentials& credentials() const { return credentials_; }

 private:
  std::map<std::string, frame::Flag> flags_;
  frame::FlagSet parser_;
  std::string user_ = kNotSet;
  std::string password_ = kNotSet;
  frame::Credentials credentials_;
};

}  // namespace mc::commands

#endif  // MC_COMMANDS_KIT_ARGS_H_
