// spark-logs-cat: the logs asked for of a finished job, found as spark-logs
// finds them, printed on standard output as they stream out of the node
// files, with nothing written to disk. Only the parts of a node file that
// can hold the selected containers are fetched and inflated.
#include "commands/spark_logs_cat/cat_cmd.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clients/webhdfs/webhdfs.h"
#include "commands/kit/cluster_start.h"
#include "commands/kit/common.h"
#include "commands/kit/report.h"
#include "commands/spark_logs_cat/line_tail.h"
#include "frame/command/flags.h"
#include "frame/platform/io.h"
#include "frame/platform/stream_output.h"
#include "frame/terminal/progress_writer.h"
#include "frame/terminal/ui.h"
#include "jobs/application.h"
#include "jobs/driver_log.h"
#include "jobs/log_discovery.h"
#include "jobs/remote_log_file.h"
#include "tfile/log_extractor.h"
#include "tfile/tfile_reader.h"
#include "util/format.h"
#include "util/numbers.h"
#include "util/visible.h"

namespace mc::commands {
namespace logs_cat {
namespace {

// Standard output carries the logs alone: what the run says on the way
// goes to standard error, and only to a person watching it; questions and
// failures go there always.
class StatusUI : public frame::UI {
 public:
  StatusUI()
      : err_(frame::NewUI(frame::StdinReader(), frame::StderrWriter())),
        chatty_(frame::IsTerminal(frame::kStderrFd)) {}

  void Ok() override {
    if (chatty_) err_->Ok();
  }
  void SayText(const std::string& text) override {
    if (chatty_) err_->SayText(text);
  }
  void WarnText(const std::string& text) override { err_->WarnText(text); }
  void FailedText(const std::string& text) override { err_->FailedText(text); }
  std::unique_ptr<frame::Prompt> Prompt(
      const std::string& message, const frame::PromptOptions* options) override {
    return err_->Prompt(message, options);
  }
  std::unique_ptr<frame::Prompt> ChoicesPrompt(
      const std::string& message, const std::vector<std::string>& choices,
      const frame::PromptOptions* options) override {
    return err_->ChoicesPrompt(message, choices, options);
  }
  std::unique_ptr<frame::Table> Table(
      const std::vector<std::string>& headers) override {
    return err_->Table(headers);
  }
  frame::Writer& Writer() override { return err_->Writer(); }
  std::string AskText(const std::string& message) override {
    return err_->AskText(message);
  }
  std::string AskForPasswordText(const std::string& message) override {
    return err_->AskForPasswordText(message);
  }
  bool ConfirmText(bool def, const std::string& message) override {
    return err_->ConfirmText(def, message);
  }
  int SelectOneText(const std::vector<std::string>& choices,
                    const std::string& message) override {
    return err_->SelectOneText(choices, message);
  }

 private:
  std::unique_ptr<frame::UI> err_;
  bool chatty_;
};

// Standard output. On a terminal, control characters of the logs are shown
// escaped, line by line as spark-job-wait shows the driver's stderr tail;
// into a file or a pipe the bytes go as they are.
class LogOutput {
 public:
  LogOutput() : terminal_(frame::IsTerminal(frame::kStdoutFd)) {}

  Error Write(std::string_view bytes) {
    if (bytes.empty()) return Error();
    ends_line_ = bytes.back() == '\n';
    if (!terminal_) return put(bytes);
    while (!bytes.empty()) {
      const size_t nl = bytes.find('\n');
      if (nl == std::string_view::npos) {
        line_.append(bytes);
        // A line without end is shown in pieces, never held whole.
        if (line_.size() >= kMaxHeldLine) return flushLine(false);
        return Error();
      }
      line_.append(bytes.substr(0, nl));
      bytes.remove_prefix(nl + 1);
      if (Error e = flushLine(true)) return e;
    }
    return Error();
  }
  // What a log's header and footer say, escaped wherever it goes.
  Error WriteText(const std::string& text) {
    if (Error e = Flush()) return e;
    ends_line_ = true;
    return put(text);
  }
  Error EndLine() {
    if (ends_line_) return Flush();
    return Write("\n");
  }
  Error Flush() { return line_.empty() ? Error() : flushLine(false); }

 private:
  static constexpr size_t kMaxHeldLine = 64 * 1024;

  Error flushLine(bool ended) {
    std::string shown = ended ? jobs::TerminalSafeLine(line_) + "\n"
                              : util::VisibleText(line_);
    line_.clear();
    return put(shown);
  }
  Error put(std::string_view bytes) {
    if (Error e = frame::WriteStreamOutput(bytes)) {
      return Error::Failed(
          util::Format("Cannot write to standard output: %v", e.Text()));
    }
    return Error();
  }

  bool terminal_;
  bool ends_line_ = true;
  std::string line_;
};

// What was asked for.
struct Selection {
  bool driver = false;
  bool executor = false;
  std::vector<std::string> containers;
  std::vector<std::string> logs;  // empty: stderr
  bool all_logs = false;
  std::optional<uint64_t> tail;

  bool namesLog(const std::string& name) const {
    if (all_logs) return true;
    if (logs.empty()) return name == "stderr";
    return std::find(logs.begin(), logs.end(), name) != logs.end();
  }
  // One container and one log name can print one log at most: it needs no
  // header.
  bool headers() const {
    const bool one_container =
        containers.size() == 1 || (containers.empty() && !executor);
    return !one_container || all_logs || logs.size() > 1;
  }
};

// The node file as the walk of its data blocks reads it: each block is asked
// for in growing pieces, from a small first one, so that a walk that stops
// at a block's head (its last record not wanted) fetches little of a large
// block, and one that reads it whole costs a few requests more.
class SteppedBlocks : public frame::ReadSeeker {
 public:
  explicit SteppedBlocks(jobs::RemoteLogFile& file) : file_(file) {}

  // The next reads are of the block [offset, end).
  void StartBlock(int64_t offset, int64_t end) {
    end_ = end;
    step_ = kFirstStep;
    asked_ = offset;
    extend(offset);
  }
  Result<size_t> Read(char* buf, size_t n) override {
    if (pos_ >= asked_ && asked_ < end_) extend(pos_);
    auto got = file_.Read(buf, n);
    if (got) pos_ += static_cast<int64_t>(*got);
    return got;
  }
  Result<int64_t> Seek(int64_t offset, frame::Whence whence) override {
    auto at = file_.Seek(offset, whence);
    if (at) pos_ = *at;
    return at;
  }

 private:
  static constexpr int64_t kFirstStep = 64 * 1024;

  void extend(int64_t from) {
    asked_ = from <= end_ - step_ ? from + step_ : end_;
    step_ = step_ < (int64_t{1} << 40) ? step_ * 2 : step_;
    file_.ExpectEnd(asked_);
  }

  jobs::RemoteLogFile& file_;
  int64_t pos_ = 0;
  int64_t end_ = 0;
  int64_t asked_ = 0;
  int64_t step_ = kFirstStep;
};

// The node a node file is named after: YARN names it "<host>_<port>", and
// `yarn logs` users know the node as "<host>:<port>". Another name stays as
// it is.
std::string nodeOf(const std::string& file_name) {
  const size_t cut = file_name.rfind('_');
  if (cut == std::string::npos || cut + 1 == file_name.size()) return file_name;
  for (size_t i = cut + 1; i < file_name.size(); ++i) {
    if (file_name[i] < '0' || file_name[i] > '9') return file_name;
  }
  return file_name.substr(0, cut) + ":" + file_name.substr(cut + 1);
}

// The logs of one pass over one node file, printed as they stream out.
class CatSink : public tfile::LogSink {
 public:
  using Wants = std::function<bool(const std::string&)>;
  CatSink(const Selection& selection, LogOutput& out, frame::UI& status,
          std::string node, Wants wants)
      : selection_(selection), out_(out), status_(status),
        node_(std::move(node)), wants_(std::move(wants)) {}

  bool WantsContainer(const std::string& key) override { return wants_(key); }

  bool Begin(const std::string& key, const std::string& name,
             int64_t length) override {
    if (!selection_.namesLog(name)) return false;
    ++printed_;
    if (selection_.tail) tail_.emplace(*selection_.tail);
    if (selection_.headers()) {
      failure_ = out_.WriteText(util::Format(
          "Container: %s on %s\nLogType:%s\nLogLength:%d\nLog Contents:\n",
          util::VisibleValue(key), util::VisibleValue(node_),
          util::VisibleValue(name), length));
    }
    name_ = name;
    return true;
  }
  Error Write(std::string_view bytes) override {
    if (failure_) return failure_;
    if (tail_) {
      tail_->Add(bytes);
      return Error();
    }
    failure_ = out_.Write(bytes);
    return failure_;
  }
  Error End() override {
    if (failure_) return failure_;
    if (tail_) {
      if (tail_->Shortened()) {
        status_.Warn(
            "The last %d lines of log %s are longer than %d MiB: the last "
            "%d MiB from a line start are printed.",
            *selection_.tail, util::VisibleValue(name_),
            LineTail::kDefaultLimit >> 20, LineTail::kDefaultLimit >> 20);
      }
      failure_ = out_.Write(tail_->Text());
      tail_.reset();
      if (failure_) return failure_;
    }
    if (selection_.headers()) {
      if ((failure_ = out_.EndLine())) return failure_;
      failure_ = out_.WriteText(
          util::Format("End of LogType:%s\n\n", util::VisibleValue(name_)));
    } else {
      failure_ = out_.Flush();
    }
    return failure_;
  }

  // A failure to write standard output: it, not the parse's view of it,
  // ends the run.
  const Error& failure() const { return failure_; }
  size_t printed() const { return printed_; }

 private:
  const Selection& selection_;
  LogOutput& out_;
  frame::UI& status_;
  std::string node_;
  Wants wants_;
  std::optional<LineTail> tail_;
  std::string name_;
  size_t printed_ = 0;
  Error failure_;
};

// What one pass over a node file found.
struct Pass {
  // Every container of the file and the names of the logs read.
  std::vector<std::string> containers;
  std::vector<std::string> logs;  // "container/name"
  size_t printed = 0;
};

class CatRun {
 public:
  CatRun(frame::UI& ui, const frame::Client& client, const std::string& gateway,
         const Selection& selection)
      : ui_(ui),
        hdfs_(clients::HDFSApi({gateway}, client)),
        selection_(selection) {}

  const clients::HDFS& hdfs() const { return hdfs_; }

  Error Run(const jobs::LogDiscovery& d);

 private:
  Result<Pass> pass(const jobs::LogDiscovery& d,
                    const models::HDFSFileStatus& file,
                    const char* download_failure, CatSink::Wants wants);
  Error nothingMatched(const jobs::LogDiscovery& d,
                       const std::vector<Pass>& passes) const;

  frame::UI& ui_;
  clients::HDFS hdfs_;
  const Selection& selection_;
  LogOutput out_;
};

Result<Pass> CatRun::pass(const jobs::LogDiscovery& d,
                          const models::HDFSFileStatus& file,
                          const char* download_failure, CatSink::Wants wants) {
  const std::string& name = file.PathSuffix;
  ui_.Say("Reading log file '%s'...", util::VisibleValue(name));
  const std::string path = jobs::kAggregatedLogFolder + d.app_id + "/" + name;
  auto failed = [&](const std::string& text) {
    return Error::Failed(util::Format(download_failure, text));
  };
  if (file.Type == "DIRECTORY") {
    return failed(util::Format("Cannot read HDFS file '%s': %v",
                               util::VisibleValue(path), "path is a directory"));
  }
  auto remote = jobs::RemoteLogFile::Open(hdfs_, path, file.Length, {});
  if (!remote) return failed(remote.error().Text());
  if (!*remote) {
    // Without ranges the file would have to be held whole somewhere, and
    // this command keeps nothing on disk.
    return failed(util::Format(
        "Cannot read HDFS file '%s': %v", util::VisibleValue(path),
        "the server ignored the byte range asked for (spark-logs downloads "
        "the whole file instead)"));
  }
  jobs::RemoteLogFile& source = **remote;
  tfile::TFileReader structure(source, false);
  // The structure reads the magic number at the file's head: its stream asks
  // for those bytes alone.
  source.ExpectEnd(sizeof tfile::tFileMagic);
  if (Error e = structure.ReadStructure()) {
    if (const Error& broken = source.DownloadFailure()) {
      return failed(broken.Text());
    }
    return e;
  }
  CatSink sink(selection_, out_, ui_, nodeOf(name), std::move(wants));
  tfile::ExtractOptions extract;
  extract.sink = &sink;
  // The indicator would draw among the log's lines on a shared terminal.
  extract.progress = [this](int64_t total) {
    return std::make_unique<frame::ProgressWriter>(total, ui_.Writer(), false);
  };
  SteppedBlocks blocks(source);
  tfile::LogExtractor extractor(ui_, blocks, structure, false, extract);
  Pass found;
  const auto& infos = structure.bcFileMB().dataBlockInfo;
  for (size_t k = 0; k < infos.size(); ++k) {
    // Each block's streams ask for the block alone, so that the blocks
    // passed over are not fetched. The sizes are the index's word: a
    // hostile one costs requests, never what is read.
    const tfile::dataBlockLocationInfo& info = infos[k];
    if (info.offset >= 0 && info.size > 0 &&
        info.offset <= INT64_MAX - info.size) {
      blocks.StartBlock(info.offset, info.offset + info.size);
    }
    tfile::TFileBlock block;
    Error e = extractor.processDataBlock(static_cast<int64_t>(k), block);
    if (sink.failure()) return sink.failure();
    if (const Error& broken = source.DownloadFailure()) {
      return failed(broken.Text());
    }
    if (e) return e;
    for (std::string& c : block.Containers) {
      found.containers.push_back(std::move(c));
    }
    for (const tfile::LogValue& log : block.Logs) {
      found.logs.push_back(log.Key + "/" + log.LogFileName);
    }
  }
  found.printed = sink.printed();
  return found;
}

std::string listed(const std::vector<std::string>& items) {
  if (items.empty()) return "none";
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += util::VisibleValue(item);
  }
  return out;
}

Error CatRun::nothingMatched(const jobs::LogDiscovery& d,
                             const std::vector<Pass>& passes) const {
  std::vector<std::string> containers, logs;
  std::set<std::string> seen;
  for (const Pass& p : passes) {
    for (const std::string& c : p.containers) {
      if (seen.insert(c).second) containers.push_back(c);
    }
    logs.insert(logs.end(), p.logs.begin(), p.logs.end());
  }
  return Error::Failed(util::Format(
      "No log matched the selection in the aggregated-log files of "
      "application '%s'.\nContainers found: %s\nLogs of the selected "
      "containers found: %s",
      util::VisibleValue(d.app_id), listed(containers), listed(logs)));
}

Error CatRun::Run(const jobs::LogDiscovery& d) {
  std::vector<Pass> passes;
  size_t printed = 0;
  constexpr char kDriverFailure[] = "Cannot download driver logs from HDFS: %v";
  constexpr char kExecutorFailure[] =
      "Cannot download executor logs from HDFS: %v";

  if (!selection_.containers.empty()) {
    std::set<std::string> wanted(selection_.containers.begin(),
                                 selection_.containers.end());
    std::set<std::string> present;
    for (const models::HDFSFileStatus& f : d.files) {
      auto p = pass(d, f, kExecutorFailure, [&wanted](const std::string& key) {
        return wanted.count(key) > 0;
      });
      if (!p) return p.error();
      printed += p->printed;
      present.insert(p->containers.begin(), p->containers.end());
      passes.push_back(std::move(*p));
    }
    if (printed == 0) return nothingMatched(d, passes);
    for (const std::string& c : selection_.containers) {
      if (present.count(c) == 0) {
        return Error::Failed(util::Format(
            "No container '%s' was found in the aggregated-log files of "
            "application '%s'.",
            util::VisibleValue(c), util::VisibleValue(d.app_id)));
      }
    }
    return Error();
  }

  const bool driver = selection_.driver || !selection_.executor;
  if (driver) {
    auto isDriver = [&d](const std::string& key) { return key == d.container; };
    auto holds = [&d](const Pass& p) {
      return std::find(p.containers.begin(), p.containers.end(),
                       d.container) != p.containers.end();
    };
    const models::HDFSFileStatus* on_node = nullptr;
    if (!d.node.empty()) {
      for (const auto& f : d.files) {
        if (f.PathSuffix.find(d.node) != std::string::npos) {
          on_node = &f;
          break;
        }
      }
    }
    bool found = false;
    if (on_node != nullptr) {
      auto p = pass(d, *on_node, kDriverFailure, isDriver);
      if (!p) return p.error();
      if (!holds(*p)) {
        return Error::Failed(util::Format(
            "No logs of the Spark driver container '%s' were found in the "
            "aggregated-log file '%s'.",
            util::VisibleValue(d.container),
            util::VisibleValue(on_node->PathSuffix)));
      }
      found = true;
      printed += p->printed;
      passes.push_back(std::move(*p));
    } else {
      // Without the driver's node any file may hold the driver container:
      // the first one that does is taken.
      for (const auto& f : d.files) {
        auto p = pass(d, f, kDriverFailure, isDriver);
        if (!p) return p.error();
        found = holds(*p);
        printed += p->printed;
        passes.push_back(std::move(*p));
        if (found) break;
      }
    }
    if (!found) {
      return Error::Failed(util::Format(
          "No logs of the Spark driver container '%s' were found in any "
          "aggregated-log file of application '%s'.",
          util::VisibleValue(d.container), util::VisibleValue(d.app_id)));
    }
  }
  if (selection_.executor) {
    bool any_executor = false;
    for (const auto& f : d.files) {
      auto p = pass(d, f, kExecutorFailure, [&d](const std::string& key) {
        return key != d.container;
      });
      if (!p) return p.error();
      for (const std::string& c : p->containers) {
        any_executor = any_executor || c != d.container;
      }
      printed += p->printed;
      passes.push_back(std::move(*p));
    }
    if (!any_executor) {
      return Error::Failed(util::Format(
          "No Spark executor container was found in the aggregated-log files "
          "of application '%s'.",
          util::VisibleValue(d.app_id)));
    }
  }
  if (printed == 0) return nothingMatched(d, passes);
  return Error();
}

// A repeatable option whose values may not be combined with the choice of
// the driver or the executors: the parse fails (exit status 2) on either
// order.
constexpr char kConflict[] =
    "--container cannot be combined with --driver or --executor";

class ContainerOption : public frame::FlagValue {
 public:
  explicit ContainerOption(Selection& s) : s_(s) {}
  Error Set(const std::string& text) override {
    if (s_.driver || s_.executor) return Error::Failed(kConflict);
    s_.containers.push_back(text);
    return Error();
  }
  std::string String() const override { return ""; }

 private:
  Selection& s_;
};

class ChoiceOption : public frame::FlagValue {
 public:
  ChoiceOption(Selection& s, bool* dest, const frame::BasicCommand& command)
      : s_(s), dest_(dest), command_(command) {}
  Error Set(const std::string& text) override {
    bool v = false;
    if (!frame::ParseBool(text, &v)) return Error::Failed("parse error");
    if (v && !s_.containers.empty()) {
      // The parser takes no failure from a switch given bare: it is ended
      // here as the parser ends any other.
      (void)frame::StderrWriter().Write(std::string(kConflict) + "\n");
      command_.dumpUsage();
      std::exit(2);
    }
    *dest_ = v;
    return Error();
  }
  std::string String() const override { return *dest_ ? "true" : "false"; }
  bool IsBoolFlag() const override { return true; }

 private:
  Selection& s_;
  bool* dest_;
  const frame::BasicCommand& command_;
};

class LogOption : public frame::FlagValue {
 public:
  explicit LogOption(Selection& s) : s_(s) {}
  Error Set(const std::string& text) override {
    if (text == "all") {
      s_.all_logs = true;
    } else {
      s_.logs.push_back(text);
    }
    return Error();
  }
  std::string String() const override { return ""; }

 private:
  Selection& s_;
};

class TailOption : public frame::FlagValue {
 public:
  explicit TailOption(Selection& s) : s_(s) {}
  Error Set(const std::string& text) override {
    int64_t n = 0;
    if (util::ParseInt64(text, 10, &n) || n < 0) {
      return Error::Failed("parse error");
    }
    s_.tail = static_cast<uint64_t>(n);
    return Error();
  }
  std::string String() const override { return ""; }

 private:
  Selection& s_;
};

}  // namespace
}  // namespace logs_cat

namespace {

Outcome runCat(const CommandCall& call) {
  using namespace logs_cat;
  Selection selection;
  bool by_app_id = false;
  ContainerOption container(selection);
  ChoiceOption driver(selection, &selection.driver, call.command);
  ChoiceOption executor(selection, &selection.executor, call.command);
  LogOption log(selection);
  TailOption tail(selection);
  ClusterArgs a(call.command, [&](ClusterArgs& opts) {
    opts.parser().Bool(&by_app_id, "applicationID", false,
                       opts.Description("applicationID"));
    opts.parser().Var(&driver, "driver", opts.Description("driver"));
    opts.parser().Var(&executor, "executor", opts.Description("executor"));
    opts.parser().Var(&container, "container", opts.Description("container"));
    opts.parser().Var(&log, "log", opts.Description("log"));
    opts.parser().Var(&tail, "tail", opts.Description("tail"));
  });
  StatusUI status;
  const CommandCall quiet{call.command, status, call.client, call.context,
                          call.args};
  constexpr StartRule kCatStart{kJobIdStart.gateway, kJobIdStart.positional,
                                kJobIdStart.usage_failure, false};
  ClusterStart start = StartClusterCommand(quiet, a, kCatStart);
  // Failures are told on standard error, which standard output's reader
  // never takes for a log.
  if (!start) {
    if (start.failure.with_usage) {
      ReportUsageFailure(status, call.command, start.failure.error.Text());
    } else {
      ReportFailure(status, start.failure.error);
    }
    Outcome told(start.failure.error);
    told.streamed = true;
    return told;
  }
  CatRun run(status, call.client, start.endpoint, selection);
  auto d = jobs::DiscoverLogs(status, call.client, run.hdfs(), start.endpoint,
                              a.Args()[0], by_app_id);
  Error failure = d ? run.Run(*d) : d.error();
  ReportFailure(status, failure);
  Outcome told(failure);
  told.streamed = true;
  return told;
}

constexpr char kName[] = "spark-logs-cat";

std::vector<frame::Flag> catFlags() {
  std::vector<frame::Flag> flags = CommonPair();
  flags.push_back(
      {"applicationID",
       "Flag to indicate that an APPLICATION-ID will be supplied rather than "
       "a JOB-ID. If flag is not set, JOB-ID is expected.",
       false});
  flags.push_back(
      {"driver",
       "Print the logs of the Spark driver (the default without --executor "
       "and --container)",
       false});
  flags.push_back({"executor", "Print the logs of the Spark executors", false});
  flags.push_back({"container",
                   "Print the logs of this container instead (repeatable; not "
                   "with --driver or --executor)",
                   true});
  flags.push_back({"log",
                   "Print the log of this name, stderr when not given "
                   "(repeatable; 'all' prints every log)",
                   true});
  flags.push_back(
      {"tail", "Print only the last <n> lines of each log", true});
  return flags;
}

std::string catUsage() {
  return util::Format(
      "qln %s %s [--user <user>] [--password <password>] [--applicationID] "
      "[--driver] [--executor] [--container <ID>]... [--log <name>]... "
      "[--tail <n>] JOB-ID\n   JOB-ID is the identifier for the job. This "
      "value is returned from %s, %s or %s; with --applicationID, the YARN "
      "application ID",
      kNamespace, kName, "spark-submit", "spark-job-status",
      "spark-job-statuses");
}

}  // namespace

CommandDeclaration SparkLogsCatCommand() {
  return {.name = kName,
          .description =
              [] { return std::string("Print spark job logs on standard output"); },
          .brief_usage = catUsage,
          .flags = catFlags,
          .run = runCat};
}

}  // namespace mc::commands
