/*
 * Builds a command's handshake record and help texts from the virtual functions a subclass
 * supplies. Nothing is cached: each call asks the subclass again, and both dump methods send the
 * same fullUsage() text to different destinations.
 */
#include "frame/command/basic_command.h"

#include "frame/platform/io.h"
#include "frame/terminal/ui.h"
#include "util/format.h"

namespace mc::frame {

Command BasicCommand::PluginCommand() const {
  Command c;
  c.Namespace = "mc";
  c.Name = Name();
  c.Alias = "";
  c.Description = description();
  c.Usage = briefUsage();
  c.Flags = flags();
  return c;
}

std::string BasicCommand::fullUsage() const {
  // When the section is hidden the text ends after the brief usage, without a trailing line break.
  if (!showsOptions()) {
    return util::Format("NAME:\n   %s - %s\n\nUSAGE:\n   %s", Name(),
                        description(), briefUsage());
  }
  return util::Format("NAME:\n   %s - %s\n\nUSAGE:\n   %s\n\nOPTIONS:\n%s",
                      Name(), description(), briefUsage(), optionUsage());
}

void BasicCommand::dumpUsage() const { NewStdUI()->SayText(fullUsage()); }

void BasicCommand::dumpUsageToStderr() const {
  (void)StderrWriter().Write(fullUsage() + "\n");
}

}  // namespace mc::frame
