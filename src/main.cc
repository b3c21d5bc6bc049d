#include "commands/registry.h"
#include "frame/plugin/start.h"

int main(int argc, char** argv) {
  mc::frame::VeldtPlugin plugin(
      mc::commands::Commands(),
      [](mc::frame::PluginContext&) -> std::shared_ptr<mc::frame::Client> {
        return nullptr;
      });
  return mc::frame::Start(plugin, argc, argv);
}
