/*
 * Shows, sets or erases the stored cluster endpoint and its Ambari and Knox ports. A run goes to
 * RunSettingsCommand with the labelled store keys, the text for an erase and a callback that takes
 * a given URL. The callback checks the URL before it writes, stores the normalised form, then asks
 * for the two ports and stores those. A failed write returns early, so the closing OK stands for
 * all three values.
 */
#include "commands/endpoint/endpoint_cmd.h"

#include "commands/kit/common.h"
#include "commands/kit/endpoints.h"
#include "commands/kit/settings.h"
#include "commands/kit/validation.h"
#include "frame/plugin/plugin_context.h"
#include "frame/store/plugin_config.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "util/format.h"

namespace mc::commands {

namespace {

// Stores the given endpoint, normalised, and asks for the two ports.
Error setEndpoint(frame::UI& ui, frame::PluginContext& context,
                  const std::string& given) {
  // Both checks come before the first write, so a refused URL leaves the stored endpoint and ports
  // as they were.
  auto normalized = NormalizeURL(given);
  if (!normalized || !IsValidEndpoint(given)) {
    return Error::Failed(util::Format(
        "Supplied endpoint '%s' was not a valid URL.\nCall endpoint again "
        "with a valid URL (e.g. %s).",
        given, kEndpointExample));
  }
  // Each write goes to the store at once; one that fails is reported,
  // never followed by OK.
  frame::PluginConfig& config = context.PluginConfig();
  const std::string endpoint = normalized->String();
  ui.Say("Registering endpoint '%s'...", frame::EntityNameColor(endpoint));
  if (Error e = config.Set(kEndpointKey, endpoint)) return e;

  // These start at the defaults because an empty answer, or none, leaves them as they are.
  int64_t ambari_port = kDefaultAmbariPort;
  int64_t knox_port = kDefaultKnoxPort;
  ValidationWrapper check{"%s is not a port number"};
  frame::PromptOptions options;
  // An empty text has to pass the check, or pressing Enter for the default would be refused.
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
  if (Error e = config.Set(kAmbariPortKey, ambari_port)) return e;
  if (Error e = config.Set(kKnoxPortKey, knox_port)) return e;
  ui.Ok();
  ui.Say("Endpoint '%s' set.", frame::EntityNameColor(endpoint));
  return Error();
}

Outcome runEndpoint(const CommandCall& call) {
  // The rows name both what is shown and what --unset erases; other keys in the store stay.
  return RunSettingsCommand(call,
                            {{"Endpoint:", kEndpointKey},
                             {"Ambari Port:", kAmbariPortKey},
                             {"Knox Port:", kKnoxPortKey}},
                            "Endpoint has been erased.",
                            [&](const std::string& given) {
                              return setEndpoint(call.ui, call.context, given);
                            });
}

}  // namespace

CommandDeclaration EndpointCommand() {
  return {.name = "endpoint",
          .description = [] { return std::string("Set the server endpoint"); },
          .brief_usage = EndpointBriefUsage,
          .flags =
              [] {
                return std::vector<frame::Flag>{
                    {"unset", "Remove all endpoint information", false}};
              },
          .shows_options = false,
          .run = runEndpoint};
}

}  // namespace mc::commands
