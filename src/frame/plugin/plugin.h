#ifndef MC_FRAME_PLUGIN_PLUGIN_H_
#define MC_FRAME_PLUGIN_PLUGIN_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/command/command.h"

namespace mc::frame {

class PluginContext;

struct VersionType {
  int64_t Major = 0;
  int64_t Minor = 0;
  int64_t Build = 0;
  std::string String() const;  // "Major.Minor.Build"
};

struct Namespace {
  std::string Name;
  std::string Description;
  // The part of the name before its last blank, or empty.
  std::string ParentName() const;
};

struct PluginMetadata {
  std::string Name;
  VersionType Version;
  VersionType MinCliVersion;
  std::vector<Namespace> Namespaces;
  std::vector<Command> Commands;
};

// A command's full name: namespace, a blank and name, trimmed.
std::string FullName(const Command& c);
// The full name, and the same form of the alias when there is one.
std::vector<std::string> FullNames(const Command& c);

// The host-facing interface of a plug-in.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual PluginMetadata GetMetadata() = 0;
  // The plug-in's name as in its metadata; plug-ins that know it without
  // building every command's usage text say so, since every run needs it.
  virtual std::string Name() { return GetMetadata().Name; }
  // Runs one command; returns the process exit status.
  virtual int Run(PluginContext& context,
                  const std::vector<std::string>& args) = 0;
};

// The metadata as the host reads it: compact JSON in field order, Go's
// escaping, no final line break.
std::string MetadataJSON(const PluginMetadata& metadata);

// Command name to command object.
using Registry = std::map<std::string, std::unique_ptr<CommandHandler>>;

// Makes the run's cluster HTTP client.
using ClientFactory = std::function<std::shared_ptr<Client>(PluginContext&)>;

// The version reported to the host, kept as text constants of the build.
inline constexpr char kVersionMajor[] = "1";
inline constexpr char kVersionMinor[] = "0";
inline constexpr char kVersionBuild[] = "140";

inline constexpr char PluginName[] = "marlow-compute";
Namespace PluginNameSpace();

// The plug-in object: metadata from the registry, and the command run with
// the top-level catch. Holds no state of its own.
class VeldtPlugin : public Plugin {
 public:
  VeldtPlugin(const Registry& commands, ClientFactory new_client)
      : commands_(commands), new_client_(std::move(new_client)) {}
  PluginMetadata GetMetadata() override;
  std::string Name() override { return PluginName; }
  int Run(PluginContext& context,
          const std::vector<std::string>& args) override;

 private:
  const Registry& commands_;
  ClientFactory new_client_;
};

}  // namespace mc::frame

#endif  // MC_FRAME_PLUGIN_PLUGIN_H_
