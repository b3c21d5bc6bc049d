#include "frame/plugin/start.h"

#include "base/panic.h"
#include "frame/i18n/i18n.h"
#include "frame/platform/environment.h"
#include "frame/platform/interrupts.h"
#include "frame/platform/io.h"
#include "frame/plugin/plugin_context.h"
#include "frame/terminal/color.h"

namespace mc::frame {

int Run(Plugin& plugin, const std::vector<std::string>& args,
        const Environment& env) {
  if (args.size() == 1 && args[0] == "SendMetadata") {
    (void)StdoutWriter().Write(MetadataJSON(plugin.GetMetadata()));
    return 0;
  }
  std::unique_ptr<PluginContext> context;
  // The host configuration is read here, before the command's catch: a
  // configuration that cannot be read ends the run.
  try {
    context = GetPluginContext(plugin.Name(), env);
    SetT(Tfunc({context->Locale()}));
  } catch (const PanicError& e) {
    (void)StderrWriter().Write(std::string(e.what()) + "\n");
    return 1;
  }
  return plugin.Run(*context, args);
}

int Start(Plugin& plugin, int argc, char** argv) {
  // Before any thread: the signals ignored at start and the umask.
  NoteProcessStart();
  InitColors();
  return Run(plugin, ProgramArguments(argc, argv), ProcessEnvironment());
}

}  // namespace mc::frame
