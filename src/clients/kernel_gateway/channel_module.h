#ifndef MC_CLIENTS_KERNEL_GATEWAY_CHANNEL_MODULE_H_
#define MC_CLIENTS_KERNEL_GATEWAY_CHANNEL_MODULE_H_

#include <string>
#include <vector>

#include "base/result.h"
#include "clients/kernel_gateway/channel.h"

// The kernel channel lives in a private shared module,
// marlow-compute-kernel-channel.so (.dll on Windows), that the program opens when the first
// channel is dialled. The module links Boost.Beast and OpenSSL, whose
// loading and symbol binding would otherwise be paid by every start of the
// program, including the many that open no channel at all.
//
// Program and module are built together from these headers, so C++ types
// pass between them; the entry point is a plain C symbol whose name carries
// the interface's version. The module catches its own exceptions: the
// program may run its own copy of the C++ runtime.
namespace mc::clients::kernel_gateway {

// What the module is given: the channel options, plus the proxy's
// "Proxy-Authorization" value worked out by the program (empty for none), so
// that the module needs none of the program's HTTP code.
struct ChannelModuleOptions {
  ChannelOptions channel;
  std::string proxy_authorization;
};

// The module's entry: a new dialer the caller owns, or null when it could
// not be made.
using NewModuleDialer = ChannelDialer* (*)(const ChannelModuleOptions*);

#if defined(_WIN32)
inline constexpr char kChannelModuleFile[] = "marlow-compute-kernel-channel.dll";
#else
inline constexpr char kChannelModuleFile[] = "marlow-compute-kernel-channel.so";
#endif
inline constexpr char kChannelModuleEntry[] = "mc_kernel_channel_new_dialer_v1";

// Where the module is looked for, in order: beside the program's file (the
// build tree, or a flat copy), then <program folder>/../lib/marlow-compute
// (the installed layout). Symbolic links to the program are resolved first.
std::vector<std::string> ChannelModuleCandidates();

// Opens the first of the candidate files that exists and finds the entry.
// Fails with "cannot load the kernel channel: <reason>". No caching; for
// tests.
Result<NewModuleDialer> LoadChannelModuleFrom(
    const std::vector<std::string>& candidates);

}  // namespace mc::clients::kernel_gateway

#if defined(_WIN32)
#define MC_CHANNEL_MODULE_EXPORT __declspec(dllexport)
#else
#define MC_CHANNEL_MODULE_EXPORT __attribute__((visibility("default")))
#endif

#endif  // MC_CLIENTS_KERNEL_GATEWAY_CHANNEL_MODULE_H_
