#ifndef MC_FRAME_PLUGIN_PLUGIN_CONTEXT_H_
#define MC_FRAME_PLUGIN_PLUGIN_CONTEXT_H_

#include <memory>
#include <string>

#include "frame/platform/environment.h"
#include "frame/store/plugin_config.h"

namespace mc::frame {

// The run's view of the host's settings and of the plug-in's own store.
class PluginContext {
 public:
  virtual ~PluginContext() = default;
  virtual frame::PluginConfig& PluginConfig() = 0;
  // The host configuration's locale.
  virtual std::string Locale() = 0;
  // QUELLON_TRACE when non-empty, otherwise the host configuration's trace.
  virtual std::string Trace() = 0;
  virtual std::string PluginDirectory() = 0;
  virtual std::string ColorEnabled() = 0;
  virtual std::string CommandNamespace() = 0;
  virtual std::string CLIName() = 0;
  virtual bool VersionCheckEnabled() = 0;
  virtual int64_t HTTPTimeout() = 0;
  virtual bool IsSSLDisabled() = 0;
  // The environment the context reads (QUELLON_* variables).
  virtual const frame::Environment& Environment() = 0;
};

// Makes the context for a plug-in name; nothing is read yet. env must outlive
// the context. The store is <config dir>/plugins/<plugin_name>/config.json;
// the config dir comes from QUELLON_HOME or the home directory of env. Host
// configuration failures surface as "configuration error: ..." when a value
// is first read (see the frame's entry for how they end the run).
std::unique_ptr<PluginContext> GetPluginContext(const std::string& plugin_name,
                                                const frame::Environment& env);

}  // namespace mc::frame

#endif  // MC_FRAME_PLUGIN_PLUGIN_CONTEXT_H_
