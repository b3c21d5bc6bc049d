/*
 * Turns the stored endpoint and a stored port into the gateway URL that a cluster command calls.
 * The endpoint is kept without a port and the Knox and Ambari ports under their own keys, so both
 * gateways share one host. Failures come back as errors whose text tells the user to call
 * endpoint.
 */
#include "commands/kit/endpoints.h"

#include "commands/kit/common.h"
#include "frame/plugin/plugin_context.h"
#include "frame/store/plugin_config.h"
#include "frame/terminal/color.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::commands {

namespace {

Result<std::string> getEndpoint(frame::PluginContext& context) {
  auto stored = context.PluginConfig().GetString(kEndpointKey);
  // A failed read and an empty value both count as not set and lead to the usage text; a value
  // that is present but invalid gets its own message.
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
  // -1 is the default handed to the read, so it marks a port that is not stored.
  int64_t port = context.PluginConfig().GetIntWithDefault(port_key, -1).value;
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
  util::URL out;
  out.Scheme = url->Scheme;
  out.Host = url->Host.substr(0, url->Host.find(':'));
  return out;
}

Result<util::URL> SetUrlPort(std::string_view text, int64_t port) {
  auto url = util::Parse(text);
  if (!url) return url.error();
  size_t colon = url->Host.rfind(':');
  // Drops an existing port before the new one is added: with port 8443, mycluster.example.com:9443
  // is cut at index 21 and becomes mycluster.example.com:8443. The other parts of the URL stay.
  if (colon != std::string::npos && colon > 0) url->Host.resize(colon);
  url->Host += ":" + std::to_string(port);
  return url;
}

}  // namespace mc::commands
