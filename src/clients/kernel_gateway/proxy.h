#ifndef MC_CLIENTS_KERNEL_GATEWAY_PROXY_H_
#define MC_CLIENTS_KERNEL_GATEWAY_PROXY_H_

#include <optional>

#include "base/result.h"
#include "frame/platform/environment.h"
#include "util/url.h"

namespace mc::clients::kernel_gateway {

// The proxy for a TLS connection to target as the environment names it:
// HTTPS_PROXY (or https_proxy) unless NO_PROXY (or no_proxy) exempts the
// target's host. A value without a scheme is an http:// proxy. NO_PROXY is
// a comma-separated list of host names, domains (".example.com", or
// "example.com" with its subdomains), IP addresses, each optionally with
// ":port", or "*" for every host. Fails on a value that is no URL.
Result<std::optional<util::URL>> ProxyFor(const frame::Environment& env,
                                          const util::URL& target);

}  // namespace mc::clients::kernel_gateway

#endif  // MC_CLIENTS_KERNEL_GATEWAY_PROXY_H_
