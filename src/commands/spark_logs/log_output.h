#ifndef MC_COMMANDS_SPARK_LOGS_LOG_OUTPUT_H_
#define MC_COMMANDS_SPARK_LOGS_LOG_OUTPUT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

// Where spark-logs puts what it saves, and the file operations it needs.
namespace mc::commands {

// "<dir>/jobid_<arg>_submission.log".
std::string SubmissionLogPath(const std::string& dir, const std::string& arg);

// "<dir>/<appid|jobid>_<arg>_<container>_<driver|executor>_<log>.log". The
// container ID and the log name come from the aggregated-log file: their
// path separators and control characters become "_", so the file lies
// directly in dir and its name is safe to list.
std::string ContainerLogPath(const std::string& dir, bool by_app_id,
                             const std::string& arg,
                             std::string_view container_id, bool driver,
                             std::string_view log_name);

// The node that ran an attempt: the host of its "logsLink" without the
// port, or the empty text when the link has no port (or no host). Fails
// with "Error parsing spark driver logs link: <reason>".
Result<std::string> DriverNodeOf(const std::string& logs_link);

// Moves the file from into place at to, replacing what is there. When the
// two lie on different file systems the bytes are copied into a temporary
// file beside to, flushed to disk and renamed over it, and from is removed:
// to is replaced whole or not at all. Failures read like
// "rename /tmp/a /out/b: permission denied".
Error MoveFileReplacing(const std::string& from, const std::string& to);

// A new or emptied file for writing; closed on destruction. Failures read
// like "open /out/x.log: permission denied".
class OutputFile {
 public:
  static Result<std::unique_ptr<OutputFile>> Create(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  Error Write(std::string_view data);
  // Flushes the written bytes to stable storage.
  Error Sync();
  Error Close();

 private:
  OutputFile(std::string path, intptr_t handle)
      : path_(std::move(path)), handle_(handle) {}
  std::string path_;
  intptr_t handle_;  // a descriptor, or a system handle
};

}  // namespace mc::commands

#endif  // MC_COMMANDS_SPARK_LOGS_LOG_OUTPUT_H_
