#ifndef MC_COMMANDS_SPARK_LOGS_LOGS_RUN_H_
#define MC_COMMANDS_SPARK_LOGS_LOGS_RUN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "clients/livy/livy_client.h"
#include "clients/webhdfs/webhdfs.h"
#include "commands/spark_logs/in_turn.h"
#include "frame/platform/environment.h"
#include "frame/platform/temp_file.h"
#include "frame/rest/client.h"
#include "frame/trace/logger.h"
#include "jobs/log_discovery.h"
#include "jobs/remote_log_file.h"
#include "models/webhdfs.h"
#include "tfile/log_extractor.h"
#include "tfile/tfile.h"

namespace mc::frame {
class UI;
}

// One run of spark-logs, shared by the files that hold its concerns: the
// options and the run (logs_cmd.cc), locating the node files (locate.cc),
// the scheduling of files and blocks (fetch.cc), naming and writing the
// outputs (log_output.cc).
namespace mc::commands::spark_logs {

// One downloaded and parsed aggregated-log file. The download is gone by
// the time this exists; the extracted log files belong to contents and are
// removed with it unless they were moved into the output folder.
struct ParsedFile {
  std::string name;
  std::unique_ptr<tfile::TFileContents> contents;
};

using Discovery = jobs::LogDiscovery;
using jobs::JudgeLogsRead;
using jobs::RemoteLogFile;

// A file the run wrote into the output folder. The submission log has no
// container, node or log name.
struct WrittenFile {
  std::string path;
  std::string container;
  std::string node;  // the aggregated-log file the log came from
  std::string log_name;
  std::optional<uint64_t> bytes;
};

// One run of spark-logs after its options and credentials are resolved
// (the credentials handed to the run's REST client).
class LogsRun {
 public:
  LogsRun(frame::UI& ui, const frame::Client& client, std::string gateway,
          std::string arg, std::string output_dir, bool by_app_id)
      : ui_(ui),
        client_(client),
        gateway_(std::move(gateway)),
        arg_(std::move(arg)),
        output_dir_(std::move(output_dir)),
        by_app_id_(by_app_id),
        trace_(frame::TraceRequested(frame::ProcessEnvironment())),
        hdfs_(clients::HDFSApi({gateway_}, client)) {}

  Error defaultLog();
  Error driverLog();
  Error executorLogs();
  // Removes the output folders that the run made for logs it then did not
  // save, when nothing else came into them.
  void removeUnusedFolders();
  // Every file written so far, in the order it was written.
  const std::vector<WrittenFile>& writtenFiles() const { return files_; }

 private:
  Result<Discovery> discoverLogs();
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
  std::string arg_, output_dir_;
  bool by_app_id_;
  bool trace_;
  clients::HDFS hdfs_;
  // The output files written so far in this run.
  std::set<std::string> written_;
  std::vector<WrittenFile> files_;
  // The aggregated-log file each log to output came from.
  std::map<const tfile::LogValue*, std::string> node_of_;
  std::mutex folder_mu_;
  bool folder_tried_ = false;
  std::optional<std::string> folder_;
  std::vector<std::string> made_folders_;  // deepest first
};

}  // namespace mc::commands::spark_logs

#endif  // MC_COMMANDS_SPARK_LOGS_LOGS_RUN_H_
