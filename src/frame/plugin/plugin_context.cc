/*
 * Puts the host's configuration, the plug-in's own store and the run's environment behind one
 * context object. Some getters let a QUELLON_* variable win over the host configuration, while
 * others go straight to a single source. Variables are looked up again at each call, so a later
 * change in the environment shows in the next answer. The context owns both stores but merely
 * refers to the environment.
 */
#include "frame/plugin/plugin_context.h"

#include "base/panic.h"
#include "frame/hostconfig/config_helpers.h"
#include "frame/hostconfig/core_config.h"

namespace mc::frame {
namespace {

class HostPluginContext : public PluginContext {
 public:
  HostPluginContext(std::unique_ptr<core_config::ReadWriter> core_config,
                    std::unique_ptr<frame::PluginConfig> plugin_config,
                    std::string plugin_path, const frame::Environment& env)
      : core_config_(std::move(core_config)),
        plugin_config_(std::move(plugin_config)),
        plugin_path_(std::move(plugin_path)),
        env_(env) {}

  frame::PluginConfig& PluginConfig() override { return *plugin_config_; }
  std::string Locale() override { return core_config_->Locale(); }
  std::string Trace() override {
    return overridden("QUELLON_TRACE", [&] { return core_config_->Trace(); });
  }
  std::string PluginDirectory() override { return plugin_path_; }
  std::string ColorEnabled() override {
    return overridden("QUELLON_COLOR",
                      [&] { return core_config_->ColorEnabled(); });
  }
  std::string CommandNamespace() override {
    return env_.GetOr("QUELLON_PLUGIN_NAMESPACE");
  }
  std::string CLIName() override {
    return overridden("QUELLON_CLI", [] { return std::string("qln"); });
  }
  // The host stores the opposite sense, so the value is inverted: CheckCLIVersionDisabled true
  // gives false here.
  bool VersionCheckEnabled() override {
    return !core_config_->CheckCLIVersionDisabled();
  }
  int64_t HTTPTimeout() override { return core_config_->HTTPTimeout(); }
  bool IsSSLDisabled() override { return core_config_->IsSSLDisabled(); }
  const frame::Environment& Environment() override { return env_; }

 private:
  // The variable when it is non-empty; the host file is read only otherwise.
  template <class Fallback>
  std::string overridden(const char* variable, Fallback fallback) {
    // An unset variable also reads as empty, so unset and empty are treated alike: QUELLON_CLI=""
    // still gives "qln".
    std::string value = env_.GetOr(variable);
    return value.empty() ? fallback() : value;
  }

  std::unique_ptr<core_config::ReadWriter> core_config_;
  std::unique_ptr<frame::PluginConfig> plugin_config_;
  std::string plugin_path_;
  const frame::Environment& env_;
};

}  // namespace

std::unique_ptr<PluginContext> GetPluginContext(const std::string& plugin_name,
                                                const frame::Environment& env) {
  // The handler runs when a host setting is first read and fails, so the panic comes out of a
  // getter such as Locale(), not out of this function.
  auto core = core_config::NewCoreConfig(env, [](const Error& err) {
    Panic("configuration error: " + err.Text());
  });
  std::string plugin_path = PluginDir(env, plugin_name);
  // The store's path is built before plugin_path is moved into the context below; after the move
  // the string could no longer be relied on.
  auto store = LoadPluginConfigFromPath(JoinPath(plugin_path, "config.json"));
  return std::make_unique<HostPluginContext>(std::move(core), std::move(store),
                                             std::move(plugin_path), env);
}

}  // namespace mc::frame
