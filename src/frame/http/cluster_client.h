#ifndef MC_FRAME_HTTP_CLUSTER_CLIENT_H_
#define MC_FRAME_HTTP_CLUSTER_CLIENT_H_

#include <string>
#include <string_view>

#include "frame/rest/client.h"

namespace mc::frame {

class PluginContext;

// The run's REST client for every cluster call, made once per run:
// - TLS verified against the system's roots, or those named by
//   SSL_CERT_FILE / SSL_CERT_DIR in the context's environment;
// - no proxy, no time limits, redirects followed (unless a request says
//   otherwise);
// - credentials sent only over TLS and only to the host of the stored
//   endpoint (and, on a redirect, its subdomains);
// - when QUELLON_TRACE is set and not "false" (any letter case), Logger()
//   becomes NewLogger(context.Trace()) and every exchange is traced.
Client NewClient(PluginContext& context);

// The "Authorization" value of HTTP basic authentication (RFC 7617):
// "Basic " and the Base64 form of user, ":" and password.
std::string BasicAuthValue(std::string_view user, std::string_view password);

// Adds basic authentication to a request (user and password unchanged,
// also when empty).
void SetBasicAuth(Request& request, std::string_view user,
                  std::string_view password);

// Sets "X-Requested-By: livy", which Livy requires.
void SetLivyHeaders(Request& request);

}  // namespace mc::frame

#endif  // MC_FRAME_HTTP_CLUSTER_CLIENT_H_
