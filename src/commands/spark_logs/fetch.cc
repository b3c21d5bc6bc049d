// The scheduling of files and blocks: each node file is read where it lies
// (or downloaded whole) and parsed; an executor run fetches several files at
// once and inflates runs of one file's data blocks at once, while the
// console reads as if it had all been done one after the other.
#include "commands/spark_logs/logs_run.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/platform/environment.h"
#include "frame/platform/file.h"
#include "frame/platform/io.h"
#include "frame/terminal/color.h"
#include "frame/terminal/progress_writer.h"
#include "frame/terminal/ui.h"
#include "jobs/application.h"
#include "tfile/log_extractor.h"
#include "tfile/tfile.h"
#include "tfile/tfile_reader.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::commands::spark_logs {

namespace {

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

}  // namespace

Result<ParsedFile> LogsRun::downloadAndParse(frame::UI& ui, const Discovery& d,
                                             const std::string& name,
                                             const char* download_failure,
                                             tfile::LogDestination& destination,
                                             const FetchHooks& hooks) {
  ui.Ok();
  ui.Say("Downloading log file '%s'...",
         frame::EntityNameColor(util::VisibleValue(name)));
  const std::string path = jobs::kAggregatedLogFolder + d.app_id + "/" + name;
  tfile::ExtractOptions extract;
  extract.destination = &destination;
  if (hooks.turn != nullptr) {
    extract.progress = [turn = hooks.turn](int64_t total) {
      return turn->Progress(total);
    };
  } else {
    extract.progress = [](int64_t total) -> std::unique_ptr<frame::Progress> {
      return frame::NewProgressWriter(total);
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

}  // namespace mc::commands::spark_logs
