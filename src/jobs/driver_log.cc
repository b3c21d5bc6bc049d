/*
 * Fetches the end of a Spark driver's stderr from YARN's aggregated logs. DriverStderrTail asks
 * YARN for the last attempt, takes the container and node from it, and goes through the
 * application's HDFS folder. Each candidate file is copied locally and unpacked by tailIn, which
 * looks for the container's stderr and hands its path to TailOfFile. That function keeps a sliding
 * window of lines and passes the survivors through TerminalSafeLine.
 */
#include "jobs/driver_log.h"

#include <deque>
#include <memory>

#include "clients/webhdfs/webhdfs.h"
#include "clients/yarn/yarn.h"
#include "frame/platform/file.h"
#include "frame/platform/io.h"
#include "frame/terminal/progress_writer.h"
#include "frame/terminal/ui.h"
#include "jobs/application.h"
#include "tfile/tfile.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::jobs {

namespace {

// Takes every byte and keeps none: the extraction's progress messages have
// no place between the lines of a wait.
class DiscardWriter : public frame::Writer {
 public:
  Error Write(std::string_view) override { return Error(); }
};

// The stderr of the container in one aggregated-log file, if it is there.
Result<std::vector<std::string>> tailIn(const clients::HDFS& hdfs,
                                        const std::string& file,
                                        const std::string& container,
                                        size_t lines, bool* found) {
  clients::ReadFileOptions options;
  options.progress = [](int64_t total) -> std::unique_ptr<frame::Progress> {
    return frame::NewProgressWriter(total);
  };
  auto copy = hdfs.ReadFile(file, options);
  if (!copy) return copy.error();
  // The reader works on the descriptor of copy, so copy has to stay alive until parsing is over.
  frame::FileReadSeeker source(copy->fd());
  frame::StringReader no_input("");
  DiscardWriter quiet;
  auto ui = frame::NewUI(no_input, quiet);
  tfile::ExtractOptions extract;
  extract.progress = [](int64_t total) -> std::unique_ptr<frame::Progress> {
    return frame::NewProgressWriter(total);
  };
  auto parsed = tfile::ParseTFileForLogs(*ui, source,
                                         frame::ProcessEnvironment(), extract);
  if (!parsed) return parsed.error();
  // The extracted files go with parsed when this returns.
  for (const tfile::TFileBlock& block : (*parsed)->Blocks) {
    for (const tfile::LogValue& log : block.Logs) {
      // One file can hold logs of several containers, so both the container ID and the log name
      // must match.
      if (log.Key == container && log.LogFileName == "stderr") {
        *found = true;
        return TailOfFile(log.LogContentPath, lines);
      }
    }
  }
  // An empty result here means "not in this file", because found stays false; an empty stderr
  // gives the same vector with found set to true.
  return std::vector<std::string>{};
}

}  // namespace

Result<std::vector<std::string>> DriverStderrTail(const frame::Client& client,
                                                  const DriverLogSource& source,
                                                  size_t lines) {
  auto yarn = clients::YARNApi({source.gateway}, client);
  auto attempts = yarn->AppAttempts(source.app_id);
  if (!attempts) return attempts.error();
  // Calling back() on an empty list is undefined, so this check must come before it.
  if (attempts->empty()) {
    return Error::Failed("YARN reports no attempt of the application");
  }
  // The last attempt ran the driver whose logs are wanted.
  const models::RMAppAttempt& last = attempts->back();
  auto node = DriverNodeOf(last.LogsLink);
  if (!node) return node.error();

  clients::HDFS hdfs = clients::HDFSApi({source.gateway}, client);
  auto files = hdfs.ReadDir(kAggregatedLogFolder + source.app_id);
  if (!files) return files.error();
  for (const models::HDFSFileStatus& f : *files) {
    // Without the driver's node any file may hold the driver container.
    if (!node->empty() && f.PathSuffix.find(*node) == std::string::npos) {
      continue;
    }
    bool found = false;
    auto tail = tailIn(hdfs, kAggregatedLogFolder + source.app_id + "/" +
                                         f.PathSuffix,
                       last.ContainerId, lines, &found);
    // A file that cannot be read or parsed ends the whole search with its error; later files are
    // not tried.
    if (!tail) return tail.error();
    if (found) return tail;
  }
  return Error::Failed(util::Format(
      "no stderr of the driver container '%s' in the aggregated logs",
      util::VisibleValue(last.ContainerId)));
}

Result<std::vector<std::string>> TailOfFile(const std::string& path,
                                            size_t lines) {
  // Opened by its UTF-16 name on Windows, as every local path is.
  auto in = frame::FileReadSeeker::Open(path);
  if (!in) return Error::Failed(util::Format("cannot open %s", path));
  // Holds at most `lines` entries, the oldest in front.
  std::deque<std::string> kept;
  std::string current;
  bool open_line = false;  // bytes since the last line break
  char buf[64 * 1024];
  auto endLine = [&] {
    // With lines at 0, kept.size() == lines would hold at once and pop_front would run on an empty
    // deque.
    if (lines > 0) {
      if (kept.size() == lines) kept.pop_front();
      kept.push_back(std::move(current));
    }
    // A moved-from string has an unspecified value, so it is cleared before the next line is
    // collected.
    current.clear();
    open_line = false;
  };
  for (;;) {
    auto got = (*in)->Read(buf, sizeof buf);
    if (!got) return Error::Failed(util::Format("cannot read %s", path));
    const size_t n = *got;
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        endLine();
        continue;
      }
      open_line = true;
      // Bytes past the limit are read but not stored, so a 10,000-byte line keeps its first 4,096
      // and the next line still starts after the break.
      if (current.size() < kMaxLineBytes) current += buf[i];
    }
  }
  // "a\nb\nc" still has "c" pending here; after "a\nb\n" nothing is pending, so no empty line is
  // added.
  if (open_line) endLine();
  std::vector<std::string> out;
  out.reserve(kept.size());
  // Escaping comes after the cut and can lengthen a line: one bell byte becomes the four
  // characters \x07.
  for (const std::string& line : kept) out.push_back(TerminalSafeLine(line));
  return out;
}

std::string TerminalSafeLine(std::string_view line) {
  // Dropped before escaping, or each line of a CRLF file would end in a visible escape.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return util::VisibleText(line);
}

}  // namespace mc::jobs
