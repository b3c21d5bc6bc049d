#ifndef MC_COMMANDS_SPARK_SUBMIT_STAGING_H_
#define MC_COMMANDS_SPARK_SUBMIT_STAGING_H_

#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "clients/ambari/ambari.h"
#include "clients/webhdfs/webhdfs.h"
#include "util/url.h"

namespace mc::frame {
class Client;
class UI;
}  // namespace mc::frame

namespace mc::commands {

// The file arguments of one submission: FILE and the four file lists, in the
// order given. Staging may replace every entry by the HDFS URL of its copy;
// the submission then sends what is here.
struct FileReferences {
  std::string file;
  std::vector<std::string> jars;
  std::vector<std::string> pyFiles;
  std::vector<std::string> files;
  std::vector<std::string> archives;
};

// What spark-submit has resolved before it stages: the run's cluster client
// with the run's credentials (borrowed, it must outlive the Staging) and
// both base URLs.
struct StagingContext {
  const frame::Client& client;
  std::string gateway;  // Knox base URL: WebHDFS
  std::string ambari;   // Ambari base URL: the default file-system URL
};

// The staging half of spark-submit for one run. Made by spark-submit's run
// after the options and credentials are known, whether or not --upload was
// given; making it sends nothing.
//
// Every run with upload gets a work directory of its own, <HDFS home>/cli/
// <random UUID>, which ends up either holding a copy of every referenced
// file or removed again.
class Staging {
 public:
  // References beginning with "~" are resolved below the home directory of
  // the process environment.
  explicit Staging(StagingContext context);
  // The same with the local home directory given; empty when it is not
  // known, which makes every "~" reference fail.
  Staging(StagingContext context, std::string local_home);

  // With upload off: returns none at once and leaves refs unchanged.
  // Otherwise copies every local file into a fresh HDFS work directory and
  // puts the copies' HDFS URLs into refs; on failure returns the error
  // (spark-submit prints it after "Upload Failed: ") and leaves refs
  // unchanged, so local paths are never submitted as if staged.
  Error potentiallyUpload(frame::UI& ui, bool upload, FileReferences* refs);

  // The HDFS path of this run's work directory, once made.
  const std::string& workDir() const { return workDir_; }

 private:
  // Copies each reference in order. After a failed copy the work directory
  // is removed (or its removal attempted) before the error is returned.
  Result<std::vector<std::string>> potentiallyUploadFiles(
      frame::UI& ui, bool upload, const std::vector<std::string>& files);
  // Checks one reference and copies it; its HDFS URL.
  Result<std::string> upload(const std::string& potentialLocalFile);
  // Copies one existing local file; its HDFS URL.
  Result<std::string> doUpload(const std::string& localFile);
  Error rollbackUpload(const std::string& workDir);
  // name, or the first "<n>_name" not yet used in this run.
  std::string uniqueName(const std::string& name);

  StagingContext context_;
  std::string local_home_;
  clients::HDFS hdfs_;
  clients::Ambari ambari_;
  util::URL hdfsFSURL_;
  std::string workDir_;
  std::set<std::string> localUniqueFilenames_;
};

}  // namespace mc::commands

#endif  // MC_COMMANDS_SPARK_SUBMIT_STAGING_H_
