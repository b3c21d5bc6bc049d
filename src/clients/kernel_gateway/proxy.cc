/*
 * Decides from environment variables whether a connection goes through a proxy, and through which
 * one. ProxyFor takes the proxy value first, then tries the target's host and port against the
 * NO_PROXY entries, and parses the value only when no entry matches. A malformed proxy value is
 * therefore no error for an exempt target.
 */
#include "clients/kernel_gateway/proxy.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "util/strings.h"

namespace mc::clients::kernel_gateway {
namespace {

std::string firstSet(const frame::Environment& env, const char* upper,
                     const char* lower_name) {
  // A variable set to an empty value counts as unset, so the lower-case name is still tried.
  std::string v = env.GetOr(upper);
  return v.empty() ? env.GetOr(lower_name) : v;
}

// Whether one NO_PROXY entry exempts host:port.
bool exempts(std::string entry, const std::string& host,
             const std::string& port) {
  entry = util::ToLower(util::TrimSpace(entry));
  if (entry.empty()) return false;
  if (entry == "*") return true;
  std::string entry_port;
  // "host:port", but not a bare IPv6 literal.
  if (size_t colon = entry.rfind(':');
      colon != std::string::npos && entry.find(':') == colon) {
    // "gw.example.com:8443" splits here; "::1" has several colons and stays whole.
    entry_port = entry.substr(colon + 1);
    entry = entry.substr(0, colon);
  } else if (entry.starts_with('[')) {
    // "[::1]:8443" becomes entry "::1" with port "8443".
    size_t close = entry.find(']');
    if (close != std::string::npos) {
      if (entry.size() > close + 1 && entry[close + 1] == ':') {
        entry_port = entry.substr(close + 2);
      }
      entry = entry.substr(1, close - 1);
    }
  }
  // An entry without a port exempts the host on every port.
  if (!entry_port.empty() && entry_port != port) return false;
  if (entry.starts_with("*.")) entry = entry.substr(1);
  if (entry.starts_with('.')) {
    // ".example.com" needs a longer host, so "example.com" itself is not exempt.
    return host.size() > entry.size() && host.ends_with(entry);
  }
  // The added dot keeps "ample.com" from matching "example.com".
  return host == entry ||
         (host.size() > entry.size() && host.ends_with("." + entry));
}

}  // namespace

Result<std::optional<util::URL>> ProxyFor(const frame::Environment& env,
                                          const util::URL& target) {
  std::string value(
      util::TrimSpace(firstSet(env, "HTTPS_PROXY", "https_proxy")));
  if (value.empty()) return std::optional<util::URL>();
  std::string host = util::ToLower(target.Hostname());
  // With the default filled in, an entry "h:443" also matches a target without a port.
  std::string port = target.Port().empty() ? "443" : target.Port();
  for (const std::string& entry :
       util::Split(firstSet(env, "NO_PROXY", "no_proxy"), ',')) {
    if (exempts(entry, host, port)) return std::optional<util::URL>();
  }
  // "proxy.example.com:3128" has no scheme: it is an http:// proxy.
  auto url = util::Parse(value.find("://") == std::string::npos
                             ? "http://" + value
                             : value);
  if (!url || url->Host.empty()) {
    // The value is not shown: it may hold the proxy's password.
    return Error::Failed("invalid proxy address in HTTPS_PROXY");
  }
  return std::optional<util::URL>(*url);
}

}  // namespace mc::clients::kernel_gateway
