#ifndef MC_COMMANDS_SPARK_SUBMIT_STAGING_H_
#define MC_COMMANDS_SPARK_SUBMIT_STAGING_H_

#include <string>
#include <vector>

#include "base/error.h"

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
// (borrowed, it must outlive the Staging), both base URLs and the
// credentials.
struct StagingContext {
  const frame::Client& client;
  std::string gateway;  // Knox base URL: WebHDFS
  std::string ambari;   // Ambari base URL: the default file-system URL
  std::string user;
  std::string password;
};

// The staging half of spark-submit for one run. Made by SubmitCmd::Run
// after the options and credentials are known, whether or not --upload was
// given; making it sends nothing.
class Staging {
 public:
  explicit Staging(StagingContext context);

  // With upload off: returns none at once and leaves refs unchanged.
  // Otherwise copies every local file into a fresh HDFS work directory and
  // puts the copies' HDFS URLs into refs; on failure returns the error
  // (spark-submit prints it after "Upload Failed: ") and never leaves local
  // paths to be submitted as if staged.
  Error potentiallyUpload(frame::UI& ui, bool upload, FileReferences* refs);

 private:
  StagingContext context_;
};

}  // namespace mc::commands

#endif  // MC_COMMANDS_SPARK_SUBMIT_STAGING_H_
