#ifndef MC_FRAME_COMMAND_COMMAND_H_
#define MC_FRAME_COMMAND_COMMAND_H_

#include <string>
#include <vector>

namespace mc::frame {

class UI;
class Client;
class PluginContext;

// One option of a command as the host sees it.
struct Flag {
  std::string Name;  // without leading dashes
  std::string Description;
  bool HasValue = false;
};

// A command's record in the metadata handshake.
struct Command {
  std::string Namespace;
  std::string Name;
  std::string Alias;
  std::string Description;
  std::string Usage;
  std::vector<Flag> Flags;
};

// Implemented by every command object.
class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  virtual Command PluginCommand() const = 0;
  // Runs the command. Failure is reported through the UI and ExitStatus().
  virtual void Run(UI& ui, Client& client, PluginContext& context,
                   const std::vector<std::string>& args) = 0;
};

}  // namespace mc::frame

#endif  // MC_FRAME_COMMAND_COMMAND_H_
