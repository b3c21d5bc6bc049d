// Naming and writing the outputs: the names of the saved logs, the output
// folder (made when missing, and removed again when the run saved nothing
// in it), where a log waits while it is extracted, and its saving.
#include "commands/spark_logs/log_output.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "commands/spark_logs/logs_run.h"
#include "frame/platform/file.h"
#include "frame/platform/file_name.h"
#include "frame/platform/interrupts.h"
#include "frame/platform/temp_file.h"
#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "tfile/log_extractor.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::commands {

std::string SubmissionLogPath(const std::string& dir, const std::string& arg) {
  return util::Format("%s/jobid_%s_%s.log", dir, arg, "submission");
}

std::string ContainerLogPath(const std::string& dir, bool by_app_id,
                             const std::string& arg,
                             std::string_view container_id, bool driver,
                             std::string_view log_name) {
  // A control character in a file name would reach the terminal of
  // whoever lists the folder.
  auto part = [](std::string_view text) {
    return util::ReplaceControls(frame::ReplacePathSeparators(text), '_');
  };
  return util::Format("%s/%s_%s_%s_%s_%s.log", dir,
                      by_app_id ? "appid" : "jobid", arg, part(container_id),
                      driver ? "driver" : "executor", part(log_name));
}

}  // namespace mc::commands

namespace mc::commands::spark_logs {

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
  std::filesystem::path dir = frame::PathFromUtf8(output_dir_);
  if (output_dir_.empty()) {
    dir = std::filesystem::current_path(ec);
    if (ec) return folder_;
  }
  std::vector<std::string> missing;
  for (auto p = dir; !p.empty();) {
    auto status = std::filesystem::symlink_status(p, ec);
    if (status.type() != std::filesystem::file_type::not_found) break;
    missing.push_back(frame::Utf8FromPath(p));
    if (!p.has_relative_path()) break;
    auto parent = p.parent_path();
    if (parent == p) break;
    p = parent;
  }
  if (!missing.empty() && frame::MakeDirs(frame::Utf8FromPath(dir), 0755)) {
    return folder_;
  }
  if (!std::filesystem::is_directory(dir, ec)) return folder_;
  made_folders_ = std::move(missing);
  folder_ = frame::Utf8FromPath(dir);
  return folder_;
}

void LogsRun::removeUnusedFolders() {
  std::lock_guard<std::mutex> lock(folder_mu_);
  for (const std::string& dir : made_folders_) {
    std::error_code ec;
    // Only an empty folder goes.
    const std::filesystem::path path = frame::PathFromUtf8(dir);
    if (std::filesystem::is_empty(path, ec) && !ec) {
      std::filesystem::remove(path, ec);
    }
  }
  made_folders_.clear();
}

namespace {

std::optional<uint64_t> sizeOf(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size =
      std::filesystem::file_size(frame::PathFromUtf8(path), ec);
  if (ec) return std::nullopt;
  return size;
}

}  // namespace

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
    dir = frame::Utf8FromPath(cwd);
  }
  std::error_code ec;
  auto status = std::filesystem::status(frame::PathFromUtf8(dir), ec);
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
  auto node = node_of_.find(&log);
  files_.push_back({path, log.Key,
                    node == node_of_.end() ? std::string() : node->second,
                    log.LogFileName, sizeOf(path)});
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
  files_.push_back({path, "", "", "", text.size()});
  return Error();
}

}  // namespace mc::commands::spark_logs
