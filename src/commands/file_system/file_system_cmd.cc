#include "commands/file_system/file_system_cmd.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "clients/webhdfs/webhdfs.h"
#include "commands/file_system/paths.h"
#include "commands/kit/cluster_start.h"
#include "commands/kit/common.h"
#include "commands/kit/subcommands.h"
#include "frame/cluster/cluster_client.h"
#include "frame/command/exit_status.h"
#include "frame/command/flags.h"
#include "frame/command/output.h"
#include "frame/command/usage.h"
#include "frame/platform/file_name.h"
#include "frame/platform/interrupts.h"
#include "frame/platform/temp_file.h"
#include "frame/plugin/plugin_context.h"
#include "frame/terminal/color.h"
#include "frame/terminal/progress_writer.h"
#include "frame/terminal/ui.h"
#include "frame/trace/logger.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::commands {

namespace {

namespace stdfs = std::filesystem;
using Args = std::vector<std::string>;

// An HDFS path or a value of a listing as it is shown: names, owners and the
// home directory are the server's, and must neither drive the terminal nor
// start a line of their own.
std::string shown(std::string_view value) { return util::VisibleValue(value); }

#ifdef _WIN32
constexpr std::string_view kLocalSeparators = "\\/";
#else
constexpr std::string_view kLocalSeparators = "/";
#endif

// The size of a local file, or null when it cannot be read.
nlohmann::ordered_json localSize(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = stdfs::file_size(path, ec);
  if (ec) return nullptr;
  return size;
}

// A directory and what it holds.
struct Listing {
  std::string dir;
  std::vector<models::HDFSFileStatus> entries;
};

void sayListing(frame::UI& ui, const Listing& listing) {
  ui.Say("Found %d files in '%s'...", listing.entries.size(),
         frame::EntityNameColor(shown(listing.dir)));
  std::string rows;
  for (const auto& e : listing.entries) {
    rows += util::Format("%s\t%d\t%s\t%s\t%d\t%s\t%s\n",
                         fs::ModeText(e.Type, e.Permission), e.Replication,
                         shown(e.Owner), shown(e.Group), e.Length,
                         fs::UnixDate(e.ModificationTime), shown(e.PathSuffix));
  }
  if (!rows.empty()) (void)ui.Writer().Write(frame::AlignColumns(rows, 2));
}

nlohmann::ordered_json listingRecord(const Listing& listing) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& e : listing.entries) {
    files.push_back({{"pathSuffix", e.PathSuffix},
                     {"type", e.Type},
                     {"permission", e.Permission},
                     {"replication", e.Replication},
                     {"owner", e.Owner},
                     {"group", e.Group},
                     {"length", e.Length},
                     {"modificationTime", e.ModificationTime}});
  }
  return {{"directory", listing.dir}, {"entries", std::move(files)}};
}

// One run of a sub-command: the UI, the client and the usage to show.
class Session {
 public:
  Session(const frame::BasicCommand& cmd, frame::UI& ui,
          const clients::HDFS& hdfs, const frame::Environment& env,
          frame::OutputMode mode)
      : cmd_(cmd), ui_(ui), hdfs_(hdfs), env_(env), mode_(mode) {}

  Outcome list(const Args& args);
  Outcome mkdir(const Args& args);
  Outcome get(const Args& args);
  Outcome put(const Args& args);
  Outcome move(const Args& args);
  Outcome remove(const Args& args);

 private:
  Error incorrectUsage() {
    ui_.SayText(cmd_.fullUsage());
    return Error::Failed("Incorrect Usage.");
  }
  // The home directory, or "" when the server does not tell it.
  std::string home() {
    auto h = hdfs_.HomeDir();
    return h ? *h : std::string();
  }
  std::string resolve(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    return fs::ResolvePath(home(), path);
  }
  // A yes/no question with the default no, asked once. Input that ends
  // before an answer is no answer, so nothing is lost.
  Result<bool> confirm(const std::string& message) {
    frame::PromptOptions options;
    options.NoLoop = true;
    bool answer = false;
    if (Error e = ui_.Prompt(message, &options)->Resolve(&answer)) {
      if (!e.IsEndOfInput()) return e;
      (void)ui_.Writer().Write("\n");
      return false;
    }
    return answer;
  }

  const frame::BasicCommand& cmd_;
  frame::UI& ui_;
  const clients::HDFS& hdfs_;
  const frame::Environment& env_;
  frame::OutputMode mode_;
};

Outcome Session::list(const Args& args) {
  if (args.size() > 1) return incorrectUsage();
  std::string dir = args.empty() ? home() : resolve(args[0]);
  auto entries = hdfs_.ReadDir(dir);
  if (!entries) return entries.error();
  return Answer(Listing{std::move(dir), std::move(*entries)}, sayListing,
                listingRecord);
}

Outcome Session::mkdir(const Args& args) {
  if (args.size() != 1) return incorrectUsage();
  std::string dir = resolve(args[0]);
  ui_.Say("Creating HDFS directory '%s'...",
          frame::EntityNameColor(shown(dir)));
  auto made = hdfs_.Mkdir(dir);
  if (!made) return made.error();
  if (!*made) {
    return Error::Failed(
        util::Format("Cannot create HDFS directory: '%v'", shown(dir)));
  }
  return Recorded({{"path", dir}});
}

Outcome Session::get(const Args& args) {
  if (args.size() != 2) return incorrectUsage();
  std::string src = args[0];
  std::string dst = args[1];

  if (fs::LastElementIsDot(dst, kLocalSeparators)) {
    dst = frame::Utf8FromPath(
        (frame::PathFromUtf8(dst) / frame::PathFromUtf8(fs::BasePath(src)))
            .lexically_normal());
  }
  stdfs::path parent = frame::PathFromUtf8(dst).parent_path();
  std::string dir = parent.empty() ? "." : frame::Utf8FromPath(parent);
  std::error_code ec;
  if (!stdfs::is_directory(frame::PathFromUtf8(dir), ec)) {
    return Error::Failed(
        util::Format("Local directory '%v' does not exist", dir));
  }
  stdfs::file_status st = stdfs::status(frame::PathFromUtf8(dst), ec);
  if (stdfs::is_directory(st)) {
    return Error::Failed(util::Format(
        "Destination '%v' should be a file and not a directory", dst));
  }
  // Through a symbolic link, what counts is what it leads to: a download
  // never takes the place of a FIFO or a device.
  if (stdfs::exists(st) && !stdfs::is_regular_file(st)) {
    return Error::Failed(
        util::Format("Destination '%v' is not a regular file", dst));
  }
  if (stdfs::exists(st)) {
    auto yes = confirm(util::Format(
        "Are you sure you want to overwrite the local file? '%s' ?", dst));
    if (!yes) return yes.error();
    if (!*yes) {
      ui_.Say("Skipping...");
      return Recorded(
          {{"source", src}, {"destination", dst}, {"skipped", true}});
    }
  }

  src = resolve(src);
  ui_.Say("Copying HDFS file '%s' contents to '%s'...",
          frame::EntityNameColor(shown(src)), frame::EntityNameColor(dst));
  // The download is made beside its destination, so that moving it into
  // place is a rename within one file system: the destination is replaced
  // whole or not at all. An interrupt removes the partial download. The
  // file ends with the mode of a new file, not the temporary one's.
  // A gateway seldom gives one connection all of the link: a large file
  // comes as several ranges at once, and a GET of the rest of a broken one
  // is safe to send again.
  clients::ReadFileOptions options(dir);
  options.resume = true;
  options.streams =
      frame::TransferStreamsFromEnvironment(env_, &frame::StderrWriter());
  options.progress = [json = mode_ == frame::OutputMode::kJSON](int64_t total)
      -> std::unique_ptr<frame::Progress> {
    // Standard output carries the record alone.
    if (json) {
      return std::make_unique<frame::ProgressWriter>(
          total, frame::StderrWriter(), frame::IsTerminal(frame::kStderrFd));
    }
    return frame::NewProgressWriter(total);
  };
  auto temp = hdfs_.ReadFile(src, options);
  if (!temp) return temp.error();
  const std::string temp_path = temp->path();
  if (Error e = temp->Close()) {
    frame::Logger().Printf("Cannot close temporary file '%s': %v", temp_path,
                           e.Text());
  }
  if (Error e = temp->ReplaceInto(dst, {frame::NewFileMode(), false})) {
    // `temp` removes the file when it goes.
    return Error::Failed(util::Format(
        "Cannot write contents to local file '%s': %v", dst, e.Text()));
  }
  return Recorded({{"source", src},
                   {"destination", dst},
                   {"bytes", localSize(dst)},
                   {"skipped", false}});
}

Outcome Session::put(const Args& args) {
  if (args.size() != 2) return incorrectUsage();
  const std::string& src = args[0];
  auto file = clients::LocalFile::Open(src);
  if (!file) return file.error();
  std::string dst = args[1];
  if (fs::LastElementIsDot(dst, "/")) dst = fs::JoinPath(dst, fs::BasePath(src));
  dst = resolve(dst);
  ui_.Say("Copying local file '%s' to HDFS location '%s'...",
          frame::EntityNameColor(src), frame::EntityNameColor(shown(dst)));
  auto written = hdfs_.WriteFile(dst, **file);
  if (!written) return written.error();
  return Recorded(
      {{"source", src}, {"destination", dst}, {"bytes", localSize(src)}});
}

Outcome Session::move(const Args& args) {
  if (args.size() != 2) return incorrectUsage();
  std::string src = args[0];
  std::string dst = args[1];
  if (src.empty() || src.front() != '/' || dst.empty() || dst.front() != '/') {
    std::string h = home();
    src = fs::ResolvePath(h, src);
    dst = fs::ResolvePath(h, dst);
  }
  ui_.Say("Moving HDFS path from '%s' to '%s'...",
          frame::EntityNameColor(shown(src)),
          frame::EntityNameColor(shown(dst)));
  auto moved = hdfs_.Rename(src, dst);
  if (!moved) return moved.error();
  if (!*moved) {
    return Error::Failed(util::Format("Cannot move HDFS path from '%s' to '%s'",
                                      shown(src), shown(dst)));
  }
  return Recorded({{"source", src}, {"destination", dst}});
}

Outcome Session::remove(const Args& args) {
  // rm has options of its own, after the sub-command word.
  frame::FlagSet parser("rm", [] {
    (void)frame::StderrWriter().Write("Usage of rm:\n  -R\tdelete recursively\n");
  });
  bool recursive = false;
  parser.Bool(&recursive, "R", false, "delete recursively");
  if (mode_ == frame::OutputMode::kJSON) {
    parser.ReportFailuresAsRecord([] {
      (void)frame::StderrWriter().Write(
          "Usage of rm:\n  -R\tdelete recursively\n");
    });
  }
  parser.ParseOrExit(args);
  if (parser.Args().size() != 1) return incorrectUsage();

  std::string file = resolve(parser.Args()[0]);
  auto yes = confirm(util::Format(
      "Are you sure you want to remove '%s' from HDFS ?", shown(file)));
  if (!yes) return yes.error();
  if (!*yes) {
    ui_.Say("Skipping...");
    return Recorded(
        {{"path", file}, {"recursive", recursive}, {"deleted", false}});
  }
  ui_.Say("Removing...");
  auto deleted = hdfs_.Delete(file, recursive);
  if (!deleted) return deleted.error();
  if (!*deleted) {
    return Error::Failed(
        util::Format("Cannot delete '%v' from HDFS", shown(file)));
  }
  return Recorded(
      {{"path", file}, {"recursive", recursive}, {"deleted", true}});
}

// The sub-commands, in table order.
std::vector<frame::subcmd> subcommands() {
  return {
      {"ls", "list HDFS directory contents", "[DIR]",
       "DIR is the optional HDFS directory"},
      {"mkdir", "make HDFS directory", "DIR", "DIR is the HDFS directory"},
      {"get", "download HDFS file", "SRC DST",
       "SRC is the HDFS file\n\tDST is the local file"},
      {"put", "upload HDFS file", "SRC DST",
       "SRC is the local file\n\tDST is the HDFS file"},
      {"mv", "Rename HDFS files", "SRC DST",
       "SRC and DST are the HDFS file or directory"},
      {"rm [-R]", "remove HDFS file or directory", "FILE",
       "FILE is the HDFS file or directory\n\t-R, --R remove directories and "
       "their contents recursively"},
  };
}

Outcome runFileSystem(const CommandCall& call) {
  ClusterArgs a(call.command);
  ClusterStart start = StartClusterCommand(call, a, kSubcommandStart);
  if (!start) return std::move(start.failure);
  clients::HDFS hdfs =
      clients::HDFSApi({start.endpoint}, call.client);
  const frame::Environment& env = call.context.Environment();
  Session session(call.command, call.ui, hdfs, env,
                  frame::OutputModeFromEnvironment(env));
  static const SubcommandMembers<Session> kSubcommands = {
      {"ls", &Session::list}, {"mkdir", &Session::mkdir},
      {"get", &Session::get}, {"put", &Session::put},
      {"mv", &Session::move}, {"rm", &Session::remove},
  };
  return RunSubcommand(call, session, kSubcommands, a.Args());
}

constexpr char kName[] = "file-system";

}  // namespace

CommandDeclaration FileSystemCommand() {
  return {.name = kName,
          .description =
              [] {
                return util::Format("Interact with HDFS on %s cluster",
                                    kServiceName);
              },
          .brief_usage =
              [] { return SubcommandBriefUsage(kName, subcommands(), "\t"); },
          .flags = CommonPair,
          .run = runFileSystem};
}

}  // namespace mc::commands
