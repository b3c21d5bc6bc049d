#include "commands/spark_submit/staging.h"

#include <utility>

namespace mc::commands {

Staging::Staging(StagingContext context) : context_(std::move(context)) {}

Error Staging::potentiallyUpload(frame::UI&, bool upload, FileReferences*) {
  if (!upload) return Error();
  // Until files can be copied to HDFS, refuse rather than hand Livy local
  // paths it cannot read.
  return Error::Failed(
      "uploading local files to HDFS is not supported in this version yet; "
      "copy the files to HDFS and submit their HDFS URLs without --upload");
}

}  // namespace mc::commands
