#include "frame/plugin/plugin.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>

#include "base/panic.h"
#include "frame/command/exit_status.h"
#include "frame/command/output.h"
#include "frame/platform/stack.h"
#include "frame/plugin/plugin_context.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "util/json_text.h"
#include "util/strings.h"
#include "util/visible.h"

namespace mc::frame {
namespace {

// A text that is not a decimal integer reports 0, as the host expects.
int64_t versionNumber(std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return v;
}

}  // namespace

std::string VersionType::String() const {
  return std::to_string(Major) + "." + std::to_string(Minor) + "." +
         std::to_string(Build);
}

std::string Namespace::ParentName() const {
  size_t blank = Name.rfind(' ');
  return blank == std::string::npos ? "" : Name.substr(0, blank);
}

std::string FullName(const Command& c) {
  return std::string(util::TrimSpace(c.Namespace + " " + c.Name));
}

std::vector<std::string> FullNames(const Command& c) {
  std::vector<std::string> names = {FullName(c)};
  if (!c.Alias.empty()) {
    names.emplace_back(util::TrimSpace(c.Namespace + " " + c.Alias));
  }
  return names;
}

Namespace PluginNameSpace() { return {"mc", "Marlow Compute commands"}; }

namespace {

// Bytes that JSON text carries as they are under Go's escaping: printable
// ASCII but the quote, the backslash and the HTML-special <, > and &.
constexpr std::array<bool, 256> kPlainJSONBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) {
    plain[static_cast<unsigned char>(c)] = false;
  }
  return plain;
}();

bool plainJSONByte(char c) {
  return kPlainJSONBytes[static_cast<unsigned char>(c)];
}

// Appends text as a JSON string. The usage texts are long and almost all
// plain, so plain runs are copied whole; every other run goes through
// util::JSONString, which decides its escaping. A run ends only at a plain
// byte, never inside a UTF-8 sequence, so escaping runs one by one gives
// the same text as escaping the whole.
void appendJSONString(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && plainJSONByte(text[j])) ++j;
    out.append(text, i, j - i);
    i = j;
    while (j < text.size() && !plainJSONByte(text[j])) ++j;
    if (j > i) {
      const std::string escaped = util::JSONString(text.substr(i, j - i));
      out.append(escaped, 1, escaped.size() - 2);
    }
    i = j;
  }
  out += '"';
}

void appendVersion(std::string& out, const VersionType& v) {
  out += "{\"Major\":";
  out += std::to_string(v.Major);
  out += ",\"Minor\":";
  out += std::to_string(v.Minor);
  out += ",\"Build\":";
  out += std::to_string(v.Build);
  out += '}';
}

}  // namespace

std::string MetadataJSON(const PluginMetadata& m) {
  std::string out;
  out.reserve(16384);
  out += "{\"Name\":";
  appendJSONString(out, m.Name);
  out += ",\"Version\":";
  appendVersion(out, m.Version);
  out += ",\"MinCliVersion\":";
  appendVersion(out, m.MinCliVersion);
  out += ",\"Namespaces\":[";
  for (size_t i = 0; i < m.Namespaces.size(); ++i) {
    if (i) out += ',';
    out += "{\"Name\":";
    appendJSONString(out, m.Namespaces[i].Name);
    out += ",\"Description\":";
    appendJSONString(out, m.Namespaces[i].Description);
    out += '}';
  }
  out += "],\"Commands\":[";
  for (size_t i = 0; i < m.Commands.size(); ++i) {
    const Command& c = m.Commands[i];
    if (i) out += ',';
    out += "{\"Namespace\":";
    appendJSONString(out, c.Namespace);
    out += ",\"Name\":";
    appendJSONString(out, c.Name);
    out += ",\"Alias\":";
    appendJSONString(out, c.Alias);
    out += ",\"Description\":";
    appendJSONString(out, c.Description);
    out += ",\"Usage\":";
    appendJSONString(out, c.Usage);
    out += ",\"Flags\":[";
    for (size_t j = 0; j < c.Flags.size(); ++j) {
      const Flag& f = c.Flags[j];
      if (j) out += ',';
      out += "{\"Name\":";
      appendJSONString(out, f.Name);
      out += ",\"Description\":";
      appendJSONString(out, f.Description);
      out += ",\"HasValue\":";
      out += f.HasValue ? "true" : "false";
      out += '}';
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

PluginMetadata VeldtPlugin::GetMetadata() {
  std::vector<Command> pluginCommands;
  for (const auto& [name, cmd] : commands_) {
    pluginCommands.push_back(cmd->PluginCommand());
  }
  std::sort(pluginCommands.begin(), pluginCommands.end(),
            [](const Command& a, const Command& b) { return a.Name < b.Name; });
  PluginMetadata m;
  m.Name = PluginName;
  m.Version = {versionNumber(kVersionMajor), versionNumber(kVersionMinor),
               versionNumber(kVersionBuild)};
  m.Namespaces = {PluginNameSpace()};
  m.Commands = std::move(pluginCommands);
  return m;
}

int VeldtPlugin::Run(PluginContext& context,
                     const std::vector<std::string>& args) {
  // A program reading standard output gets one record there; every text
  // for people goes to standard error.
  const bool json = OutputModeFromEnvironment(context.Environment(),
                                              &StderrWriter()) ==
                    OutputMode::kJSON;
  std::unique_ptr<UI> ui =
      json ? NewUI(StdinReader(), StderrWriter(),
                   RecordLine(ErrorRecord(Error::Failed(
                       "Interrupted at a prompt."))) + "\n")
           : NewStdUI();
  // Everything below runs under the one top-level catch. An unexpected
  // failure ends the run with status 1: it is not a success.
  auto report = [&](const std::string& what) {
    // The text may quote a path or a server's words (a QUELLON_HOME named
    // with control characters reaches it through a store that cannot be
    // written).
    const std::string text = util::VisibleText(what);
    std::string trace = context.Environment().GetOr("QUELLON_TRACE");
    if (util::EqualFold(trace, "true")) {
      ui->Say("DEBUG: %s %s", text, StackDump());
    } else {
      ui->Say("An unexpected error occurred during execution: %v\n", text);
    }
    if (json) {
      WriteRecord(ErrorRecord(Error::Failed(
          "An unexpected error occurred during execution: " + text)));
    }
    return 1;
  };
  try {
    if (args.empty()) return report("no command was given");
    auto it = commands_.find(args[0]);
    if (it != commands_.end()) {
      std::shared_ptr<Client> client = new_client_(context);
      std::vector<std::string> rest(args.begin() + 1, args.end());
      it->second->Run(*ui, *client, context, rest);
    } else {
      ui->Failed("Bad Command %s", CommandColor(args[0]));
      if (json) {
        WriteRecord(ErrorRecord(Error::Failed(
            "Bad Command " + args[0])));
      }
      ExitStatus() = 1;
    }
  } catch (const std::exception& e) {
    return report(e.what());
  } catch (...) {
    return report("unknown failure");
  }
  return ExitStatus();
}

}  // namespace mc::frame
