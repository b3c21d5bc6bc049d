#include "commands/spark_logs/logs_cmd.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "clients/livy/livy_client.h"
#include "clients/webhdfs/webhdfs.h"
#include "clients/yarn/yarn.h"
#include "commands/kit/args.h"
#include "commands/kit/common.h"
#include "commands/spark_logs/in_turn.h"
#include "commands/spark_logs/log_output.h"
#include "commands/spark_logs/remote_log_file.h"
#include "frame/command/exit_status.h"
#include "frame/platform/environment.h"
#include "frame/platform/file.h"
#include "frame/platform/io.h"
#include "frame/platform/interrupts.h"
#include "frame/platform/temp_file.h"
#include "frame/terminal/color.h"
#include "frame/terminal/progress_writer.h"
#include "frame/terminal/ui.h"
#include "frame/trace/logger.h"
#include "jobs/application.h"
#include "jobs/livy_judgement.h"
#include "tfile/log_extractor.h"
#include "tfile/tfile.h"
#include "tfile/tfile_reader.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::commands {

namespace {

using jobs::kAggregatedLogFolder;

// The outcome of a Livy read as the user is told: the credentials and an
// unknown job first, then Livy's own message, then what the client saw. The
// whole failure takes the failure colour, so no part of it does on its own.
Error judgeLivyRead(const clients::LivyOutcome& outcome,
                    const std::string& job_id) {
  jobs::LivyReadTexts texts;
  texts.answered = "Server call failed.";
  texts.error = "Server call failed: %v";
  texts.colour = false;
  return jobs::JudgeLivyRead(outcome, job_id, texts);
}

// One downloaded and parsed aggregated-log file. The download is gone by
// the time this exists; the extracted log files belong to contents and are
// removed with it unless they were moved into the output folder.
struct ParsedFile {
  std::string name;
  std::unique_ptr<tfile::TFileContents> contents;
};

// What discoverLogs finds out about the application.
struct Discovery {
  std::vector<models::HDFSFileStatus> files;
  std::string node;
  std::string container;
  std::string app_id;
};

// One run of spark-logs after its options and credentials are resolved.
class LogsRun {
 public:
  LogsRun(frame::UI& ui, const frame::Client& client, std::string gateway,
          frame::Credentials credentials, std::string arg,
          std::string output_dir, bool by_app_id)
      : ui_(ui),
        client_(client),
        gateway_(std::move(gateway)),
        credentials_(std::move(credentials)),
        arg_(std::move(arg)),
        output_dir_(std::move(output_dir)),
        by_app_id_(by_app_id),
        trace_(frame::TraceRequested(frame::ProcessEnvironment())),
        hdfs_(clients::HDFSApi({gateway_, credentials_}, client)) {}

  Error defaultLog();
  Error driverLog();
  Error executorLogs();
  // Removes the output folders that the run made for logs it then did not
  // save, when nothing else came into them.
  void removeUnusedFolders();

 private:
  Result<Discovery> discoverLogs();
  Result<std::string> getYarnAppID();
  Result<bool> isAppCompleted(const std::string& app_id);
  Error getSparkDriverInfo(const std::string& app_id, std::string* container,
                           std::string* node);
  // Where a part's logs are written: a hidden temporary file beside the
  // file that each becomes in the output folder, so that saving it is a
  // rename within one folder. Logs that the part does not save are read
  // past. Where the output folder cannot take the file, the log waits in
  // the system's temporary folder, and saving it reports what is wrong.
  class OutputDestination : public tfile::LogDestination {
   public:
    OutputDestination(LogsRun& run, std::string container, bool driver)
        : run_(run), container_(std::move(container)), driver_(driver) {}
    Result<std::optional<frame::TempFile>> Open(
        const std::string& key, const std::string& name) override;

   private:
    LogsRun& run_;
    std::string container_;
    bool driver_;
  };

  // What a download running beside others needs: when to give up, whom to
  // tell that it has been answered, where its progress goes.
  struct FetchHooks {
    std::function<bool()> cancelled;
    std::function<void()> answered;
    TurnUI* turn = nullptr;
    // How many runs of the file's data blocks are inflated at once.
    size_t blocks_in_flight = kBlocksInFlight;
  };
  Result<ParsedFile> downloadAndParse(frame::UI& ui, const Discovery& d,
                                      const std::string& name,
                                      const char* download_failure,
                                      tfile::LogDestination& destination,
                                      const FetchHooks& hooks);
  Result<std::unique_ptr<tfile::TFileContents>> parseBlocksAtOnce(
      frame::UI& ui, RemoteLogFile& remote, const char* download_failure,
      const tfile::ExtractOptions& extract, const FetchHooks& hooks);
  // The output folder, made when it is missing, for the logs as they are
  // extracted; none when it cannot be had.
  std::optional<std::string> extractionFolder();
  Result<std::string> outputFolder();
  Error output(const std::vector<const tfile::LogValue*>& logs, bool driver);
  Error output(const std::string& text);
  Error doOutput(const std::string& path, const tfile::LogValue& log);
  Error doOutput(const std::string& path, const std::string& text);
  std::string unusedInRun(const std::string& path);

  frame::UI& ui_;
  const frame::Client& client_;
  std::string gateway_;
  frame::Credentials credentials_;
  std::string arg_, output_dir_;
  bool by_app_id_;
  bool trace_;
  clients::HDFS hdfs_;
  // The output files written so far in this run.
  std::set<std::string> written_;
  std::mutex folder_mu_;
  bool folder_tried_ = false;
  std::optional<std::string> folder_;
  std::vector<std::string> made_folders_;  // deepest first
};

// The downloaded copy as a parse running beside others reads it: once the
// work is called off, reads fail, so that the parse ends soon.
class CalledOff : public frame::ReadSeeker {
 public:
  CalledOff(frame::ReadSeeker& in, std::function<bool()> cancelled)
      : in_(in), cancelled_(std::move(cancelled)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    if (cancelled_ && cancelled_()) return Error::Failed("cancelled");
    return in_.Read(buf, n);
  }
  Result<int64_t> Seek(int64_t offset, frame::Whence whence) override {
    return in_.Seek(offset, whence);
  }

 private:
  frame::ReadSeeker& in_;
  std::function<bool()> cancelled_;
};

Result<std::optional<frame::TempFile>> LogsRun::OutputDestination::Open(
    const std::string& key, const std::string& name) {
  // The trace previews every log, so it gets them all.
  const bool wanted = driver_ ? key == container_ : key != container_;
  if (!wanted && !run_.trace_) return std::optional<frame::TempFile>();
  if (auto dir = run_.extractionFolder()) {
    auto beside = frame::TempFile::CreateBeside(ContainerLogPath(
        *dir, run_.by_app_id_, run_.arg_, key, driver_, name));
    if (beside) return std::optional<frame::TempFile>(std::move(*beside));
  }
  return tfile::TempFolderDestination().Open(key, name);
}

std::optional<std::string> LogsRun::extractionFolder() {
  std::lock_guard<std::mutex> lock(folder_mu_);
  if (folder_tried_) return folder_;
  folder_tried_ = true;
  std::error_code ec;
  std::filesystem::path dir = output_dir_;
  if (output_dir_.empty()) {
    dir = std::filesystem::current_path(ec);
    if (ec) return folder_;
  }
  std::vector<std::string> missing;
  for (auto p = dir; !p.empty();) {
    auto status = std::filesystem::symlink_status(p, ec);
    if (status.type() != std::filesystem::file_type::not_found) break;
    missing.push_back(p.string());
    if (!p.has_relative_path()) break;
    auto parent = p.parent_path();
    if (parent == p) break;
    p = parent;
  }
  if (!missing.empty() && frame::MakeDirs(dir.string(), 0755)) return folder_;
  if (!std::filesystem::is_directory(dir, ec)) return folder_;
  made_folders_ = std::move(missing);
  folder_ = dir.string();
  return folder_;
}

void LogsRun::removeUnusedFolders() {
  std::lock_guard<std::mutex> lock(folder_mu_);
  for (const std::string& dir : made_folders_) {
    std::error_code ec;
    // Only an empty folder goes.
    if (std::filesystem::is_empty(dir, ec) && !ec) {
      std::filesystem::remove(dir, ec);
    }
  }
  made_folders_.clear();
}

Error LogsRun::defaultLog() {
  if (by_app_id_) {
    return Error::Failed(
        "--applicationID flag is set, which makes either driver or executor "
        "flags mandatory. Please specify --driver and/or --executor flags to "
        "proceed.");
  }
  clients::Livy livy(client_, gateway_, credentials_);
  ui_.Say("Retreiving logs for job id '%s'... ", frame::EntityNameColor(arg_));
  auto reply = livy.GetBatchLog(arg_);
  if (Error e = judgeLivyRead(reply, arg_)) return e;
  ui_.Ok();
  std::string text;
  for (size_t i = 0; i < reply.record.Log.size(); ++i) {
    if (i > 0) text += '\n';
    text += reply.record.Log[i];
  }
  return output(text);
}

Result<std::string> LogsRun::getYarnAppID() {
  clients::Livy livy(client_, gateway_, credentials_);
  ui_.Say("Retreiving YARN app id for job id '%s'... ",
          frame::EntityNameColor(arg_));
  auto reply = livy.GetBatch(arg_);
  if (Error e = judgeLivyRead(reply, arg_)) return e;
  ui_.Ok();
  ui_.Say("App id: %s",
          frame::EntityNameColor(util::VisibleValue(reply.record.AppId)));
  return reply.record.AppId;
}

Result<bool> LogsRun::isAppCompleted(const std::string& app_id) {
  ui_.Say("Retreiving app state in YARN... ");
  auto yarn = clients::YARNApi({gateway_, credentials_}, client_);
  auto state = yarn->State(app_id);
  if (!state) return state.error();
  ui_.Ok();
  ui_.Say("State: %s", util::VisibleValue(*state));
  return jobs::YarnAppEnded(*state);
}

Error LogsRun::getSparkDriverInfo(const std::string& app_id,
                                  std::string* container, std::string* node) {
  ui_.Say("Retreiving spark driver info... ");
  auto yarn = clients::YARNApi({gateway_, credentials_}, client_);
  auto attempts = yarn->AppAttempts(app_id);
  if (!attempts) return attempts.error();
  // The last attempt ran the driver whose logs are wanted.
  for (const models::RMAppAttempt& attempt : *attempts) {
    *container = attempt.ContainerId;
    auto n = jobs::DriverNodeOf(attempt.LogsLink);
    if (!n) return n.error();
    *node = *n;
  }
  ui_.Ok();
  return Error();
}

Result<Discovery> LogsRun::discoverLogs() {
  Discovery d;
  if (by_app_id_) {
    d.app_id = arg_;
  } else {
    auto id = getYarnAppID();
    if (!id) return id.error();
    d.app_id = *id;
  }
  auto completed = isAppCompleted(d.app_id);
  if (!completed) return completed.error();
  if (!*completed) {
    return Error::Failed("App execution not completed, can't get logs now.");
  }
  if (Error e = getSparkDriverInfo(d.app_id, &d.container, &d.node)) return e;
  ui_.Say("Spark driver ContainerID: %s", util::VisibleValue(d.container));
  ui_.Say("Spark driver Node: %s", util::VisibleValue(d.node));
  ui_.Say("Locating spark driver logs in HDFS...");
  auto files = hdfs_.ReadDir(kAggregatedLogFolder + d.app_id);
  if (!files) {
    return Error::Failed(util::Format("Cannot find driver log from HDFS: %v",
                                      files.error().Text()));
  }
  d.files = std::move(*files);
  return d;
}

Result<ParsedFile> LogsRun::downloadAndParse(frame::UI& ui, const Discovery& d,
                                             const std::string& name,
                                             const char* download_failure,
                                             tfile::LogDestination& destination,
                                             const FetchHooks& hooks) {
  ui.Ok();
  ui.Say("Downloading log file '%s'...",
         frame::EntityNameColor(util::VisibleValue(name)));
  const std::string path = kAggregatedLogFolder + d.app_id + "/" + name;
  tfile::ExtractOptions extract;
  extract.destination = &destination;
  if (hooks.turn != nullptr) {
    extract.progress = [turn = hooks.turn](int64_t total) {
      return turn->Progress(total);
    };
  }

  // Read where it lies, the file's blocks are parsed while they arrive.
  auto status = hdfs_.Status(path);
  if (status && status->Type == "DIRECTORY") {
    return Error::Failed(util::Format(
        download_failure,
        util::Format("Cannot read HDFS file '%s': %v", util::VisibleValue(path),
                     "path is a directory")));
  }
  if (status) {
    auto remote = RemoteLogFile::Open(hdfs_, path, status->Length,
                                      {hooks.cancelled, hooks.answered});
    if (!remote) {
      return Error::Failed(util::Format(download_failure, remote.error().Text()));
    }
    if (*remote) {
      ui.Ok();
      ui.Say("Parsing raw TFile log...");
      // The trace of the blocks reads in order.
      auto parsed =
          trace_ || hooks.blocks_in_flight < 2
              ? tfile::ParseTFileForLogs(ui, **remote,
                                         frame::ProcessEnvironment(),
                                         std::move(extract))
              : parseBlocksAtOnce(ui, **remote, download_failure, extract,
                                  hooks);
      if (const Error& broken = (*remote)->DownloadFailure()) {
        return Error::Failed(util::Format(download_failure, broken.Text()));
      }
      if (!parsed) return parsed.error();
      return ParsedFile{name, std::move(*parsed)};
    }
  }

  // A server that does not serve ranges, or a file whose status could not
  // be had: downloaded whole first, as the failures then read as usual.
  clients::ReadFileOptions options;
  options.cancelled = hooks.cancelled;
  options.answered = hooks.answered;
  if (hooks.turn != nullptr) {
    options.progress = [turn = hooks.turn](int64_t total) {
      return turn->Progress(total);
    };
  }
  auto copy = hdfs_.ReadFile(path, options);
  if (hooks.answered) hooks.answered();
  if (!copy) {
    return Error::Failed(
        util::Format(download_failure, copy.error().Text()));
  }
  ui.Ok();
  ui.Say("Parsing raw TFile log...");
  // The download is closed and removed when this returns, whatever the
  // parse gave.
  frame::FileReadSeeker file(copy->fd());
  CalledOff source(file, hooks.cancelled);
  auto parsed = tfile::ParseTFileForLogs(ui, source, frame::ProcessEnvironment(),
                                         std::move(extract));
  if (!parsed) return parsed.error();
  return ParsedFile{name, std::move(*parsed)};
}

// The file's data blocks are compressed independently: runs of them are
// inflated at once, each run from a stream of its own, and their console
// output is held and replayed in file order as a file's is. A failure in a
// block reads as in a parse of one block after the other: what the blocks
// before it printed, then its own output and failure; later blocks leave
// nothing.
Result<std::unique_ptr<tfile::TFileContents>> LogsRun::parseBlocksAtOnce(
    frame::UI& ui, RemoteLogFile& remote, const char* download_failure,
    const tfile::ExtractOptions& extract, const FetchHooks& hooks) {
  tfile::TFileReader structure(remote, false);
  if (Error e = structure.ReadStructure()) return e;
  const auto& infos = structure.bcFileMB().dataBlockInfo;
  if (infos.size() < 2) {
    tfile::LogExtractor extractor(ui, remote, structure, false, extract);
    return extractor.processDataBlocks();
  }
  // A run's stream costs a request and a connection: blocks are taken in
  // runs large enough for that to be small beside their inflation, yet
  // enough of them to keep every inflater busy. The sizes are the index's
  // word, a hint only: hostile ones cost speed, never correctness.
  // Each run holds a little state from the start, so a hostile index of a
  // great many blocks gets no more runs than this.
  constexpr int64_t kMaxRunBytes = 4 * 1024 * 1024;
  constexpr size_t kMaxRuns = 1024;
  auto stored = [&](size_t k) {
    return std::clamp<int64_t>(infos[k].size, 0, kMaxRunBytes);
  };
  int64_t total = 0;
  for (size_t k = 0; k < infos.size(); ++k) total += stored(k);
  const int64_t run_bytes = std::min<int64_t>(
      kMaxRunBytes,
      total / static_cast<int64_t>(2 * hooks.blocks_in_flight));
  const size_t run_blocks = (infos.size() + kMaxRuns - 1) / kMaxRuns;
  std::vector<size_t> run_starts;  // the first block of each run
  int64_t in_run = 0;
  for (size_t k = 0; k < infos.size(); ++k) {
    if (run_starts.empty() ||
        (in_run >= run_bytes && k - run_starts.back() >= run_blocks)) {
      run_starts.push_back(k);
      in_run = 0;
    }
    in_run += stored(k);
  }
  run_starts.push_back(infos.size());

  using Run = Result<std::unique_ptr<tfile::TFileContents>>;
  using Runs = InTurn<Run>;
  Runs runs(
      ui, run_starts.size() - 1, hooks.blocks_in_flight,
      [&](size_t r, TurnUI& run_ui, Runs& turns) -> Run {
        turns.AwaitPreviousStart(r);
        RemoteLogFile::Options options;
        options.cancelled = [&turns, &hooks] {
          return turns.Cancelled() || (hooks.cancelled && hooks.cancelled());
        };
        options.answered = [&turns, r] { turns.Started(r); };
        std::unique_ptr<RemoteLogFile> own = remote.Sibling(std::move(options));
        const size_t first = run_starts[r], end = run_starts[r + 1];
        // The run's stream asks for the run's bytes alone: the rest of the
        // file is other streams' work.
        const tfile::dataBlockLocationInfo& last = infos[end - 1];
        if (last.offset >= 0 && last.size > 0 &&
            last.offset <= INT64_MAX - last.size) {
          own->ExpectEnd(last.offset + last.size);
        }
        tfile::ExtractOptions run_extract = extract;
        run_extract.progress = [&run_ui](int64_t size) {
          return run_ui.Progress(size);
        };
        // The contents own the run's logs from their creation on.
        auto contents = std::make_unique<tfile::TFileContents>();
        tfile::LogExtractor extractor(run_ui, *own, structure, false,
                                      std::move(run_extract));
        Error failed;
        for (size_t k = first; k < end && !failed; ++k) {
          contents->Blocks.emplace_back();
          failed = extractor.processDataBlock(static_cast<int64_t>(k),
                                              contents->Blocks.back());
        }
        if (const Error& broken = own->DownloadFailure()) {
          return Error::Failed(util::Format(download_failure, broken.Text()));
        }
        if (failed) return failed;
        return contents;
      });
  auto all = std::make_unique<tfile::TFileContents>();
  for (size_t r = 0; r + 1 < run_starts.size(); ++r) {
    Run one = runs.Next();
    if (!one) return one.error();
    for (tfile::TFileBlock& block : (*one)->Blocks) {
      all->Blocks.push_back(std::move(block));
    }
    (*one)->Blocks.clear();
  }
  return all;
}

// The logs of the given container (or of every other one) in file order.
std::vector<const tfile::LogValue*> logsOf(const tfile::TFileContents& contents,
                                           const std::string& container,
                                           bool of_container) {
  std::vector<const tfile::LogValue*> logs;
  for (const tfile::TFileBlock& block : contents.Blocks) {
    for (const tfile::LogValue& log : block.Logs) {
      if ((log.Key == container) == of_container) logs.push_back(&log);
    }
  }
  return logs;
}

// Whether the contents hold a record of the container: a container that
// wrote no log file is there all the same.
bool holds(const tfile::TFileContents& contents, const std::string& container) {
  for (const tfile::TFileBlock& block : contents.Blocks) {
    for (const std::string& key : block.Containers) {
      if (key == container) return true;
    }
  }
  return false;
}

// Whether the contents hold a record of any container but the given one.
bool holdsOther(const tfile::TFileContents& contents,
                const std::string& container) {
  for (const tfile::TFileBlock& block : contents.Blocks) {
    for (const std::string& key : block.Containers) {
      if (key != container) return true;
    }
  }
  return false;
}

Error LogsRun::driverLog() {
  auto d = discoverLogs();
  if (!d) return d.error();
  constexpr char kFailure[] = "Cannot download driver logs from HDFS: %v";
  OutputDestination destination(*this, d->container, true);

  if (!d->node.empty()) {
    std::string name;
    for (const auto& f : d->files) {
      if (f.PathSuffix.find(d->node) != std::string::npos) {
        name = f.PathSuffix;
        break;
      }
    }
    auto parsed = downloadAndParse(ui_, *d, name, kFailure, destination,
                                   FetchHooks());
    if (!parsed) return parsed.error();
    if (!holds(*parsed->contents, d->container)) {
      return Error::Failed(util::Format(
          "No logs of the Spark driver container '%s' were found in the "
          "aggregated-log file '%s'.",
          util::VisibleValue(d->container), util::VisibleValue(name)));
    }
    return output(logsOf(*parsed->contents, d->container, true), true);
  }

  // Without the driver's node any file may hold the driver container: the
  // first one that does is taken.
  for (const auto& f : d->files) {
    auto parsed = downloadAndParse(ui_, *d, f.PathSuffix, kFailure,
                                   destination, FetchHooks());
    if (!parsed) return parsed.error();
    if (holds(*parsed->contents, d->container)) {
      return output(logsOf(*parsed->contents, d->container, true), true);
    }
  }
  return Error::Failed(util::Format(
      "No logs of the Spark driver container '%s' were found in any "
      "aggregated-log file of application '%s'.",
      util::VisibleValue(d->container), util::VisibleValue(d->app_id)));
}

Error LogsRun::executorLogs() {
  auto d = discoverLogs();
  if (!d) return d.error();
  OutputDestination destination(*this, d->container, false);
  // The files in flight share the cores with the blocks of each.
  const size_t files_at_once =
      std::clamp<size_t>(d->files.size(), 1, kFilesInFlight);
  const size_t blocks_in_flight =
      std::clamp<size_t>(kFilesInFlight / files_at_once, 1, kBlocksInFlight);
  using Files = InTurn<Result<ParsedFile>>;
  // The trace of one file at a time reads in order.
  Files files(ui_, d->files.size(), trace_ ? 1 : kFilesInFlight,
              [&](size_t i, TurnUI& ui, Files& turns) -> Result<ParsedFile> {
                turns.AwaitPreviousStart(i);
                FetchHooks hooks;
                hooks.cancelled = [&turns] { return turns.Cancelled(); };
                hooks.answered = [&turns, i] { turns.Started(i); };
                hooks.turn = &ui;
                hooks.blocks_in_flight = blocks_in_flight;
                auto one = downloadAndParse(
                    ui, *d, d->files[i].PathSuffix,
                    "Cannot download executor logs from HDFS: %v", destination,
                    hooks);
                if (one) ui.Ok();
                return one;
              });
  std::vector<ParsedFile> parsed;
  std::vector<const tfile::LogValue*> logs;
  bool any_executor = false;
  for (size_t i = 0; i < d->files.size(); ++i) {
    auto one = files.Next();
    if (!one) return one.error();
    auto mine = logsOf(*one->contents, d->container, false);
    logs.insert(logs.end(), mine.begin(), mine.end());
    any_executor = any_executor || holdsOther(*one->contents, d->container);
    parsed.push_back(std::move(*one));
  }
  // Executors that wrote nothing are a result; no executor at all means
  // there was nothing to save, which is not a success.
  if (!any_executor) {
    return Error::Failed(util::Format(
        "No Spark executor container was found in the aggregated-log files "
        "of application '%s'.",
        util::VisibleValue(d->app_id)));
  }
  return output(logs, false);
}

Result<std::string> LogsRun::outputFolder() {
  std::string dir = output_dir_;
  if (dir.empty()) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) {
      return Error::Failed(util::Format(
          "Can't get the working directory to save the logs: %v",
          ec.message()));
    }
    dir = cwd.string();
  }
  std::error_code ec;
  auto status = std::filesystem::status(dir, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    if (Error e = frame::MakeDirs(dir, 0755)) {
      return Error::Failed(util::Format(
          "An error occured trying to create output folder %s. %v", dir,
          e.Text()));
    }
  }
  return dir;
}

Error LogsRun::output(const std::vector<const tfile::LogValue*>& logs,
                      bool driver) {
  auto dir = outputFolder();
  if (!dir) return dir.error();
  for (const tfile::LogValue* log : logs) {
    std::string path = unusedInRun(ContainerLogPath(
        *dir, by_app_id_, arg_, log->Key, driver, log->LogFileName));
    if (Error e = doOutput(path, *log)) return e;
  }
  return Error();
}

// Two logs of one container may map to one file name ("a/b" and "a_b"):
// the later ones get "_2", "_3", ... before ".log", so that none is lost.
// A file left by an earlier run is replaced all the same.
std::string LogsRun::unusedInRun(const std::string& path) {
  if (written_.insert(path).second) return path;
  const std::string_view ext = path.ends_with(".log") ? ".log" : "";
  const std::string stem = path.substr(0, path.size() - ext.size());
  for (int k = 2;; ++k) {
    std::string candidate = util::Format("%s_%d%s", stem, k, ext);
    if (written_.insert(candidate).second) return candidate;
  }
}

Error LogsRun::output(const std::string& text) {
  auto dir = outputFolder();
  if (!dir) return dir.error();
  return doOutput(SubmissionLogPath(*dir, arg_), text);
}

Error LogsRun::doOutput(const std::string& path, const tfile::LogValue& log) {
  ui_.Say("Creating output file '%s'...",
          frame::EntityNameColor(util::VisibleValue(path)));
  if (Error e = frame::MoveFileReplacing(log.LogContentPath, path,
                                         {frame::NewFileMode(), false})) {
    return Error::Failed(
        util::Format("Cannot rename file to %s:  %v", path, e.Text()));
  }
  ui_.Ok();
  return Error();
}

Error LogsRun::doOutput(const std::string& path, const std::string& text) {
  ui_.Say("Creating output file '%s'...",
          frame::EntityNameColor(util::VisibleValue(path)));
  // Written beside the old log and renamed over it: a full disk keeps the
  // old log whole, and a symbolic link planted at the name is replaced,
  // never followed.
  auto file = frame::TempFile::CreateBeside(path);
  if (!file) {
    return Error::Failed(
        util::Format("Cannot create file: %v", file.error().Text()));
  }
  ui_.Ok();
  ui_.Say("Writing...");
  if (Error e = file->WriteAll(text)) {
    return Error::Failed(util::Format("Cannot write to file: %v", e.Text()));
  }
  if (Error e = file->Sync()) {
    return Error::Failed(util::Format("Cannot flush file: %v", e.Text()));
  }
  if (Error e = file->ReplaceInto(path, {frame::NewFileMode(), true})) {
    return Error::Failed(util::Format("Cannot write to file: %v", e.Text()));
  }
  ui_.Ok();
  return Error();
}

}  // namespace

std::string LogsCmd::description() const { return "Get spark job logs"; }

std::string LogsCmd::briefUsage() const {
  return util::Format(
      "qln %s %s [--user <user>] [--password <password>] [--outputDir "
      "<folder>] [--driver] [--executor] JOB-ID\n   qln %[1]s %[2]s [--user "
      "<user>] [--password <password>] [--outputDir <folder>] (--driver | "
      "--executor) --applicationID APPLICATION-ID\n   JOB-ID is the identifier "
      "for the job. This value is returned from %[3]s, %[4]s or %[5]s\n   "
      "APPLICATION-ID is the YARN application ID for the job. This value is "
      "returned from %[3]s, %[4]s or %[5]s",
      kNamespace, Name(), "spark-submit", "spark-job-status",
      "spark-job-statuses");
}

std::vector<frame::Flag> LogsCmd::flags() const {
  std::vector<frame::Flag> f = CommonPair();
  f.push_back(
      {"driver",
       "Flag to indicate if the Spark driver logs should be included. If "
       "APPLICATION-ID provided, this flag or executor is required",
       false});
  f.push_back(
      {"executor",
       "Flag to indicate if the Spark executor logs should be included. If "
       "APPLICATION-ID provided, this flag or driver is required",
       false});
  f.push_back({"outputDir", "Write output into this directory", true});
  f.push_back(
      {"applicationID",
       "Flag to indicate that an APPLICATION-ID will be supplied rather than "
       "a JOB-ID. If flag is not set, JOB-ID is expected.",
       false});
  return f;
}

void LogsCmd::Run(frame::UI& ui, frame::Client& client,
                  frame::PluginContext& context,
                  const std::vector<std::string>& args) {
  Result<std::string> endpoint = GetKnoxEndpoint(context);
  if (ReportFailure(ui, endpoint)) return;
  const std::string& gateway = *endpoint;

  ClusterArgs a(*this);
  bool driver = false, executor = false, by_app_id = false;
  std::string output_dir;
  a.parser().Bool(&driver, "driver", false, a.Description("driver"));
  a.parser().Bool(&executor, "executor", false, a.Description("executor"));
  a.parser().String(&output_dir, "outputDir", "", a.Description("outputDir"));
  a.parser().Bool(&by_app_id, "applicationID", false,
                  a.Description("applicationID"));
  a.ParseOrExit(args);
  if (a.Args().size() != 1) {
    ReportUsageFailure(
        ui, *this, "Expected arguments missing.\nPlease provide the JOB-ID argument.");
    return;
  }
  if (ReportFailure(ui, a.CompleteCredentials(ui, context))) return;

  LogsRun run(ui, client, gateway, a.credentials(), a.Args()[0],
              output_dir, by_app_id);
  Error failure;
  if (!driver && !executor) failure = run.defaultLog();
  if (driver) failure = run.driverLog();
  if (executor) {
    if (Error e = run.executorLogs()) failure = e;
  }
  if (failure) {
    run.removeUnusedFolders();
    // The one command whose failure shows in the failure colour.
    ReportFailure(ui, Error::Failed(frame::FailureColor(failure.Text())));
  }
}

}  // namespace mc::commands
