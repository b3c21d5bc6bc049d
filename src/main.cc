/*
 * Builds the plugin from the command table and a callback that makes a shared Client from a
 * PluginContext, then returns Start's result as the exit code.
 */
#include "commands/registry.h"
#include "frame/cluster/cluster_client.h"
#include "frame/plugin/start.h"

int main(int argc, char** argv) {
  mc::frame::VeldtPlugin plugin(
      mc::commands::Commands(),
      [](mc::frame::PluginContext& context) {
        return std::make_shared<mc::frame::Client>(
            mc::frame::NewClient(context));
      });
  return mc::frame::Start(plugin, argc, argv);
}
