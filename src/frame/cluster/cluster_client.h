#ifndef MC_FRAME_CLUSTER_CLUSTER_CLIENT_H_
#define MC_FRAME_CLUSTER_CLUSTER_CLIENT_H_

#include <chrono>
#include <string>
#include <string_view>

#include "frame/platform/environment.h"
#include "frame/platform/io.h"
#include "frame/rest/client.h"

namespace mc::frame {

class PluginContext;

// The run's REST client for every cluster call, made once per run:
// - TLS verified against the system's roots, or those named by
//   SSL_CERT_FILE / SSL_CERT_DIR in the context's environment;
// - no proxy, redirects followed (unless a request says otherwise);
// - GET and HEAD requests repeated after a gateway's 502, 503 or 504 or a
//   connection that failed or stalled before any answer (RetryPolicy), as
//   often as MC_RETRIES says (0 to 10; kDefaultRetries otherwise);
// - a transfer fails when no byte has moved for MC_STALL_SECONDS (1 to
//   3600; kStallLimit otherwise); connecting is limited to kConnectTimeout;
//   there is no other time limit;
// - credentials sent only over TLS and only to the host of the stored
//   endpoint (and, on a redirect, its subdomains);
// - when QUELLON_TRACE is set and not "false" (any letter case), Logger()
//   becomes NewLogger(context.Trace()) and every exchange is traced.
// A value of MC_RETRIES or MC_STALL_SECONDS that is not a whole number in
// its range is ignored, with one line on `warnings` (standard error for the
// first form).
Client NewClient(PluginContext& context);
Client NewClient(PluginContext& context, Writer& warnings);

// The settings of MC_RETRIES and MC_STALL_SECONDS, or their defaults when
// unset, empty or not valid; a value that is not valid is named on
// `warnings` when given.
int RetriesFromEnvironment(const Environment& env, Writer* warnings = nullptr);
std::chrono::seconds StallLimitFromEnvironment(const Environment& env,
                                               Writer* warnings = nullptr);

// How many ranges of a large file file-system get reads at once:
// MC_TRANSFER_STREAMS (1 to 16, 4 when unset, empty or not valid; a value
// that is not valid is named on `warnings` when given).
inline constexpr int kDefaultTransferStreams = 4;
int TransferStreamsFromEnvironment(const Environment& env,
                                   Writer* warnings = nullptr);

}  // namespace mc::frame

#endif  // MC_FRAME_CLUSTER_CLUSTER_CLIENT_H_
