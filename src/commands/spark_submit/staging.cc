/*
 * Copies the local files a job refers to into a fresh HDFS folder and replaces each reference with
 * the URL of its copy. potentiallyUpload looks up the default filesystem URL and the home folder,
 * makes the work folder, then passes each group of references through potentiallyUploadFiles,
 * upload and doUpload. Those steps need workDir_ and hdfsFSURL_ to be set first, and
 * localUniqueFilenames_ keeps copies with the same base name apart across the groups. When a copy
 * fails, the work folder is deleted and the caller's references stay as they were.
 */
#include "commands/spark_submit/staging.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "clients/uuid.h"
#include "frame/hostconfig/config_helpers.h"
#include "frame/platform/environment.h"
#include "frame/platform/file_name.h"
#include "frame/platform/interrupts.h"
#include "frame/terminal/ui.h"
#include "frame/trace/logger.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::commands {
namespace {

namespace fs = std::filesystem;

constexpr char kMixedReferences[] =
    "Input provided seems to be a URI: %s. Mixing local and remote file "
    "references is not supported.";

// rest (what follows "~") below home, by the local path rules: separators
// made uniform, "." and ".." resolved, no trailing separator. rest never
// replaces home, even when it begins with a separator.
std::string belowHome(const std::string& home, const std::string& rest) {
  // relative_path() drops a leading separator, since joining an absolute path would discard home.
  // With home "/home/alice", a rest of "/x/../jobs/" becomes "/home/alice/jobs/" and then loses
  // its trailing separator below; an empty rest gives "/home/alice".
  fs::path p = (frame::PathFromUtf8(home) /
                frame::PathFromUtf8(rest).relative_path())
                   .lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) {
    p = p.parent_path();
  }
  return frame::Utf8FromPath(p.make_preferred());
}

// The last element of a path, trailing separators ignored.
std::string baseName(const std::string& path) {
  fs::path p = frame::PathFromUtf8(path).lexically_normal();
  // A trailing separator leaves an empty filename, so "jobs/data/" needs the step to its parent to
  // give "data".
  if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
  return frame::Utf8FromPath(p.filename());
}

std::string fileInfoText(const fs::path& path, const fs::file_status& status) {
  std::error_code ec;
  // For the trace only: anything but a regular file, or a failed size lookup, counts as 0.
  uintmax_t size = fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
  if (ec) size = 0;
  return util::Format("&{name:%q size:%d dir:%t}",
                      frame::Utf8FromPath(path.filename()),
                      size, fs::is_directory(status));
}

std::string urlText(const util::URL& u) {
  return util::Format(
      "&url.URL{Scheme:%q, Opaque:%q, Host:%q, Path:%q, RawQuery:%q, "
      "Fragment:%q}",
      u.Scheme, u.Opaque, u.Host, u.Path, u.RawQuery, u.Fragment);
}

}  // namespace

Staging::Staging(StagingContext context)
    : Staging(std::move(context),
              frame::UserHomeDir(frame::ProcessEnvironment())) {}

// The clients are built from context_, as the parameter has been moved from by then; context_
// therefore has to be declared before them in the class. An empty local_home is accepted and
// refused only when a reference starts with "~".
Staging::Staging(StagingContext context, std::string local_home)
    : context_(std::move(context)),
      local_home_(std::move(local_home)),
      hdfs_(clients::HDFSApi({context_.gateway}, context_.client)),
      ambari_(clients::NewAmbari({context_.ambari}, context_.client)) {}

Error Staging::potentiallyUpload(frame::UI& ui, bool upload,
                                 FileReferences* refs) {
  // Without upload, refs stays untouched and no server is contacted.
  if (!upload) return Error();

  // The lookups come before the folder is made, so an error in them leaves nothing to remove.
  auto fs_url = ambari_.GetDefaultHDFSFileSystemURL();
  if (!fs_url) return fs_url.error();
  hdfsFSURL_ = std::move(*fs_url);
  auto home = hdfs_.HomeDir();
  if (!home) return home.error();
  auto uuid = clients::NewUUIDV4();
  if (!uuid) return uuid.error();
  // A home of "/user/alice" gives "/user/alice/cli/" plus the UUID. The folder belongs to this run
  // alone, so file names need to be unique only within the run and the rollback can delete it
  // whole.
  workDir_ = *home + "/cli/" + *uuid;

  // From before the folder exists until the staging ends, an interrupt
  // removes it again, as a failed copy does; the process then ends by the
  // signal. Once staged, the folder stays.
  frame::Rollback undo([this] { (void)rollbackUpload(workDir_); });
  // The lambda is called at once and keeps work alive for just this one request.
  auto made = [&] {
    frame::InterruptibleWork work;
    return hdfs_.Mkdir(workDir_);
  }();
  if (!made) {
    return Error::Failed(
        util::Format("Unable to create working directory %s in HDFS: %v",
                     util::VisibleValue(workDir_), made.error()));
  }
  // The call can succeed and still answer false, which is a failure with no cause to show.
  if (!*made) {
    return Error::Failed(
        util::Format("Unable to create working directory %s in HDFS",
                     util::VisibleValue(workDir_)));
  }

  // Nothing in refs changes until every copy is made.
  auto file = potentiallyUploadFiles(ui, upload, {refs->file});
  if (!file) return file.error();
  auto archives = potentiallyUploadFiles(ui, upload, refs->archives);
  if (!archives) return archives.error();
  auto files = potentiallyUploadFiles(ui, upload, refs->files);
  if (!files) return files.error();
  auto jars = potentiallyUploadFiles(ui, upload, refs->jars);
  if (!jars) return jars.error();
  auto py_files = potentiallyUploadFiles(ui, upload, refs->pyFiles);
  if (!py_files) return py_files.error();

  // One reference went in and each gives one URL, in order, so front() exists. An empty refs->file
  // never gets here, because upload refuses an empty reference; an empty list simply stays empty.
  refs->file = file->front();
  refs->archives = std::move(*archives);
  refs->files = std::move(*files);
  refs->jars = std::move(*jars);
  refs->pyFiles = std::move(*py_files);
  return Error();
}

Result<std::vector<std::string>> Staging::potentiallyUploadFiles(
    frame::UI& ui, bool upload, const std::vector<std::string>& files) {
  if (!upload) return files;
  std::vector<std::string> urls;
  urls.reserve(files.size());
  for (const std::string& ref : files) {
    auto url = [&] {
      frame::InterruptibleWork work;
      // Written with this-> because the bool parameter upload hides the method.
      return this->upload(ref);
    }();
    if (url) {
      urls.push_back(std::move(*url));
      continue;
    }
    // A copy cut short by an interrupt is the interrupt's to undo: this
    // waits for the end of the process then.
    frame::InterruptibleWork work;
    // Said here, before the work directory is removed (which may take a
    // while), although the command reports the failure with its cause
    // again once staging returns.
    ui.Failed("An error occurred while trying to upload");
    Error failure = Error::Failed(util::Format(
        "One of the files failed to upload: %v", url.error()));
    // A failed cleanup is added to the upload error instead of replacing it, so the first cause is
    // still reported.
    if (Error cleanup = rollbackUpload(workDir_)) {
      return Error::Failed(
          util::Format("%v\n\nAlso, unable to cleanup work directory: %v",
                       failure, cleanup));
    }
    return failure;
  }
  return urls;
}

Result<std::string> Staging::upload(const std::string& potentialLocalFile) {
  if (potentialLocalFile.empty()) {
    return Error::Failed("No value provided for file reference");
  }
  frame::Printer& trace = frame::Logger();
  trace.Printf("\n\n");
  trace.Printf("File: %#v\n", potentialLocalFile);

  std::string local = potentialLocalFile;
  if (local.starts_with("~")) {
    if (local_home_.empty()) {
      return Error::Failed(util::Format(
          "Unable to resolve '%s': the home directory of the current user "
          "is not known",
          potentialLocalFile));
    }
    // Everything after "~" goes below the current user's home: "~/a.jar" is a.jar there, and
    // "~bob/a.jar" is bob/a.jar there, not in another user's home.
    local = belowHome(local_home_, local.substr(1));
  }

  std::error_code ec;
  const fs::path local_path = frame::PathFromUtf8(local);
  fs::file_status status = fs::status(local_path, ec);
  // The disk is asked before the text is read as a URL, so an existing file whose name contains
  // "#" or "?" is still uploaded. The parsing below only picks the error message; each path
  // through this block fails.
  if (ec == std::errc::no_such_file_or_directory) {
    trace.Printf("File is not a local file reference: %v\n",
                 util::Format("stat %s: %s", local, ec.message()));
    auto url = util::Parse(local);
    if (!url) {
      trace.Printf("Parse Error: %#v", url.error().Text());
      return Error::Failed(util::Format(kMixedReferences, local));
    }
    trace.Printf("URL: %s\n", urlText(*url));
    if (url->Scheme == "file") {
      trace.Print("File URI is not supported");
      return Error::Failed(util::Format(
          "Input provided is a file URI which is not supported for local "
          "files: %s",
          local));
    }
    if (!url->Scheme.empty() || !url->Host.empty() ||
        !url->RawQuery.empty() || !url->Fragment.empty()) {
      trace.Print("Mixing local and remote file references is not supported");
      return Error::Failed(util::Format(kMixedReferences, local));
    }
    trace.Print("Not a local file");
    return Error::Failed(util::Format(
        "Input provided is not a local file '%s': %s", local, ec.message()));
  }

  // Any other lookup failure is left for the open to report.
  trace.Printf("FileInfo: %s\n", ec ? "" : fileInfoText(local_path, status));
  trace.Print("File was found, proceeding to upload attempt");
  return doUpload(local);
}

Result<std::string> Staging::doUpload(const std::string& localFile) {
  auto file = clients::LocalFile::Open(localFile);
  if (!file) {
    frame::Logger().Printf("Unable to open file %v\n", file.error());
    return Error::Failed(util::Format(
        "Unable to open file in preparation for upload: %v", file.error()));
  }

  std::string name = uniqueName(baseName(localFile));
  // Recorded before the write, so the next file with the same base name cannot overwrite this
  // copy.
  localUniqueFilenames_.insert(name);

  auto written = hdfs_.WriteFile(workDir_ + "/" + name, **file);
  if (!written) {
    frame::Logger().Printf("Unable to write file %v\n", written.error());
    return Error::Failed(
        util::Format("Unable to write file: %v", written.error()));
  }

  auto location = util::Parse(*written);
  if (!location) {
    return Error::Failed(
        util::Format("Unable to write file: %v", location.error()));
  }
  // Only the path of the returned location is used. The WebHDFS prefix is cut out because it
  // belongs to the REST address and not to the file's path in HDFS.
  std::string path = location->Path;
  size_t prefix = path.find(clients::kWebHDFSPrefix);
  if (prefix != std::string::npos) {
    path.erase(prefix, std::string_view(clients::kWebHDFSPrefix).size());
  }
  // Scheme and host remain those of the default filesystem; just the path changes from file to
  // file, so the member can be reused for each.
  hdfsFSURL_.Path = path;
  return hdfsFSURL_.String();
}

Error Staging::rollbackUpload(const std::string& workDir) {
  auto deleted = hdfs_.Delete(workDir, true);
  if (!deleted) return deleted.error();
  // An answer of false is an error too, so that the caller can tell the user the folder may still
  // be there.
  if (!*deleted) {
    return Error::Failed(util::Format("Cannot delete HDFS directory %s",
                                      util::VisibleValue(workDir)));
  }
  return Error();
}

// With {a.jar} used, a second a.jar becomes "1_a.jar". With {a.jar, 2_a.jar} used, counting starts
// at 2, finds "2_a.jar" taken and gives "3_a.jar". The name is not recorded here; doUpload does
// that.
std::string Staging::uniqueName(const std::string& name) {
  if (!localUniqueFilenames_.contains(name)) return name;
  // Counting starts at the number of names used so far; it goes on past a
  // generated name that a real file of this run already took.
  for (size_t n = localUniqueFilenames_.size();; ++n) {
    std::string candidate = util::Format("%d_%s", n, name);
    if (!localUniqueFilenames_.contains(candidate)) return candidate;
  }
}

}  // namespace mc::commands
