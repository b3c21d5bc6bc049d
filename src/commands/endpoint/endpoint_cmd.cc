#include "commands/endpoint/endpoint_cmd.h"

#include "commands/args/args.h"
#include "commands/common.h"
#include "frame/command/exit_status.h"
#include "frame/command/flags.h"
#include "frame/command/usage.h"
#include "frame/plugin/plugin_context.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "util/format.h"

namespace mc::commands {

std::string EndpointCmd::description() const {
  return "Set the server endpoint";
}

std::string EndpointCmd::briefUsage() const { return EndpointBriefUsage(); }

std::vector<frame::Flag> EndpointCmd::flags() const {
  return {{"unset", "Remove all endpoint information", false}};
}

namespace {

constexpr char kNoValue[] = "No value set";

}  // namespace

void EndpointCmd::Run(frame::UI& ui, frame::Client&,
                      frame::PluginContext& context,
                      const std::vector<std::string>& args) {
  auto flag_map = frame::FlagMap(flags());
  frame::FlagSet parser(Name(), [this] { dumpUsage(); });
  bool unset = false;
  parser.Bool(&unset, "unset", false, flag_map["unset"].Description);
  parser.ParseOrExit(args);

  // A store write that fails is reported, never followed by OK.
  frame::PluginConfig& config = context.PluginConfig();
  if (unset) {
    Error first;
    for (const char* key : {kEndpointKey, kAmbariPortKey, kKnoxPortKey}) {
      Error e = config.Erase(key);
      if (e && !first) first = e;
    }
    if (ReportFailure(ui, first)) return;
    ui.Ok();
    ui.Say("Endpoint has been erased.");
    return;
  }

  const std::vector<std::string>& positional = parser.Args();
  if (positional.empty()) {
    auto table = ui.Table({"", ""});
    table->Add({"Endpoint:",
                config.GetStringWithDefault(kEndpointKey, kNoValue).value});
    table->Add({"Ambari Port:",
                config.GetStringWithDefault(kAmbariPortKey, kNoValue).value});
    table->Add({"Knox Port:",
                config.GetStringWithDefault(kKnoxPortKey, kNoValue).value});
    ui.Ok();
    table->Print();
    return;
  }
  if (positional.size() > 1) {
    ui.Say("Incorrect Usage.\n%s", fullUsage());
    frame::ExitStatus() = 1;
    return;
  }

  const std::string& given = positional[0];
  auto normalized = NormalizeURL(given);
  if (!normalized || !IsValidEndpoint(given)) {
    ui.Failed(
        "Supplied endpoint '%s' was not a valid URL.\nCall endpoint again "
        "with a valid URL (e.g. %s).",
        given, kEndpointExample);
    frame::ExitStatus() = 1;
    return;
  }
  const std::string endpoint = normalized->String();
  ui.Say("Registering endpoint '%s'...", frame::EntityNameColor(endpoint));
  if (ReportFailure(ui, config.Set(kEndpointKey, endpoint))) return;

  int64_t ambari_port = kDefaultAmbariPort;
  int64_t knox_port = kDefaultKnoxPort;
  ValidationWrapper check{"%s is not a port number"};
  frame::PromptOptions options;
  options.ValidateFunc = [check](const std::string& text) {
    return check.IsPortNumberOrNoValue(text);
  };
  // A prompt that fails (no more input) keeps the default.
  (void)ui.Prompt("Ambari Port Number [Optional: Press enter for default value]",
                  &options)
      ->Resolve(&ambari_port);
  (void)ui.Prompt("Knox Port Number [Optional: Press enter for default value]",
                  &options)
      ->Resolve(&knox_port);
  if (ReportFailure(ui, config.Set(kAmbariPortKey, ambari_port))) return;
  if (ReportFailure(ui, config.Set(kKnoxPortKey, knox_port))) return;
  ui.Ok();
  ui.Say("Endpoint '%s' set.", frame::EntityNameColor(endpoint));
}

}  // namespace mc::commands
