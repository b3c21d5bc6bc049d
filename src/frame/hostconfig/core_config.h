#ifndef MC_FRAME_HOSTCONFIG_CORE_CONFIG_H_
#define MC_FRAME_HOSTCONFIG_CORE_CONFIG_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "frame/platform/environment.h"

namespace mc::frame::core_config {

// Receives every load or write failure of the host's files. The context's
// handler raises "configuration error: ..." and does not return; when a
// handler returns, the reader goes on with the values it holds.
using ErrorHandler = std::function<void(const Error&)>;

// The host CLI's settings, read from its two files: the host file
// (<config dir>/config.json) and the compatibility file
// (<config dir>/.cf/config.json). Each file is loaded once, on the first read
// of one of its values; a missing or damaged file is then written with the
// values the reader holds (so the first run creates it). Every setter
// rewrites its whole file. Safe for concurrent use.
class ReadWriter {
 public:
  virtual ~ReadWriter() = default;

  // Host file; an absent member reads as the empty value.
  virtual std::string Locale() = 0;
  virtual std::string Trace() = 0;
  virtual std::string ColorEnabled() = 0;
  virtual int64_t HTTPTimeout() = 0;
  virtual bool CheckCLIVersionDisabled() = 0;
  // Compatibility file.
  virtual bool IsSSLDisabled() = 0;

  virtual void SetLocale(const std::string& locale) = 0;
  virtual void SetTrace(const std::string& trace) = 0;
  virtual void SetColorEnabled(const std::string& enabled) = 0;
  virtual void SetHTTPTimeout(int64_t timeout) = 0;
  virtual void SetCheckCLIVersionDisabled(bool disabled) = 0;
  virtual void SetSSLDisabled(bool disabled) = 0;
};

// The public plug-in repository entry that a new host file starts with.
inline constexpr char kDefaultPluginRepoName[] = "Quellon";
inline constexpr char kDefaultPluginRepoURL[] = "https://plugins.example.com";

// Readers on the two files at the given paths; nothing is read yet.
std::unique_ptr<ReadWriter> NewCoreConfigFromPath(const std::string& host_path,
                                                  const std::string& cf_path,
                                                  ErrorHandler handler);

// Readers on the files of the configuration directory of env.
std::unique_ptr<ReadWriter> NewCoreConfig(const Environment& env,
                                          ErrorHandler handler);

}  // namespace mc::frame::core_config

#endif  // MC_FRAME_HOSTCONFIG_CORE_CONFIG_H_
