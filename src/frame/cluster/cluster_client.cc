/*
 * Assembles the run's REST client in layers: a curl transport, a tracing wrapper around it when
 * asked for, an HttpClient with the retry policy and credential scope, and the Client on top. The
 * numeric settings all pass through one parser, so a bad value leads to a warning and the default,
 * never to a failed run.
 */
#include "frame/cluster/cluster_client.h"

#include <algorithm>
#include <cctype>

#include "frame/http/curl_transport.h"
#include "frame/http/trace_logging_transport.h"
#include "frame/plugin/plugin_context.h"
#include "frame/trace/logger.h"
#include "util/format.h"
#include "util/url.h"

namespace mc::frame {
namespace {

// The host that credentials may go to: the stored endpoint's. Without a
// usable endpoint no host is trusted with them.
std::string credentialHost(PluginContext& context) {
  auto stored = context.PluginConfig().GetString("endpoint");
  if (stored.error) return "";
  auto url = util::Parse(stored.value);
  if (!url) return "";
  return url->Hostname();
}

// A whole number from low to high in the variable, or `fallback` when it is
// unset or empty; anything else is named on warnings and ignored.
int64_t numberSetting(const Environment& env, const char* name, int64_t low,
                      int64_t high, int64_t fallback, Writer* warnings) {
  std::optional<std::string> value = env.Get(name);
  if (!value || value->empty()) return fallback;
  const std::string& v = *value;
  // Nine digits at most keep stoll from overflowing. Signs and spaces are not digits, so "-1" and
  // "+3" are refused while "007" reads as 7. The unsigned char matters because isdigit is
  // undefined for negative values.
  bool digits = v.size() <= 9 && std::all_of(v.begin(), v.end(), [](unsigned char c) {
                  return std::isdigit(c);
                });
  if (digits) {
    int64_t n = std::stoll(v);
    if (n >= low && n <= high) return n;
  }
  if (warnings) {
    (void)warnings->Write(util::Format(
        "Ignoring %s=%q: expected a whole number from %d to %d.\n", name, v,
        low, high));
  }
  return fallback;
}

}  // namespace

int RetriesFromEnvironment(const Environment& env, Writer* warnings) {
  return static_cast<int>(numberSetting(env, "MC_RETRIES", 0, kMaxRetries,
                                        kDefaultRetries, warnings));
}

std::chrono::seconds StallLimitFromEnvironment(const Environment& env,
                                               Writer* warnings) {
  return std::chrono::seconds(numberSetting(env, "MC_STALL_SECONDS", 1, 3600,
                                            kStallLimit.count(), warnings));
}

int TransferStreamsFromEnvironment(const Environment& env, Writer* warnings) {
  return static_cast<int>(numberSetting(env, "MC_TRANSFER_STREAMS", 1, 16,
                                        kDefaultTransferStreams, warnings));
}

Client NewClient(PluginContext& context) {
  return NewClient(context, StderrWriter());
}

Client NewClient(PluginContext& context, Writer& warnings) {
  const Environment& env = context.Environment();
  RetryPolicy retry;
  retry.retries = RetriesFromEnvironment(env, &warnings);
  std::shared_ptr<Transport> transport = std::make_shared<CurlTransport>(
      TLSRootsFromEnvironment(env), kConnectTimeout,
      StallLimitFromEnvironment(env, &warnings));
  if (TraceRequested(env)) {
    // The logger is shared by the whole process and stays set after this client is gone.
    SetLogger(NewLogger(context.Trace()));
    // The wrapper sits below HttpClient, which holds the retry policy.
    transport = NewTraceLoggingTransport(std::move(transport));
  }
  CredentialScope scope;
  // Read once, here: a later change of the stored endpoint does not move this client's credentials
  // to another host.
  scope.host = credentialHost(context);
  return Client(
      std::make_shared<HttpClient>(std::move(transport), scope, retry));
}

}  // namespace mc::frame
