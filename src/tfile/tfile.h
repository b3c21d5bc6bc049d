#ifndef MC_TFILE_TFILE_H_
#define MC_TFILE_TFILE_H_

#include <memory>

#include "base/result.h"
#include "frame/platform/environment.h"
#include "tfile/log_extractor.h"

namespace mc::frame {
class Notes;
}

namespace mc::tfile {

// Reads a YARN aggregated-log file (a Hadoop TFile) and extracts the log
// files of every container into temporary files that the result owns (see
// TFileContents). Progress messages go to ui, the file's structure to the
// trace. On failure the error's text is final and nothing is left on disk.
Result<std::unique_ptr<TFileContents>> ParseTFileForLogs(frame::Notes& ui,
                                                         ReadSeeker& source);
// The same, with the environment that decides whether tracing is on.
Result<std::unique_ptr<TFileContents>> ParseTFileForLogs(
    frame::Notes& ui, ReadSeeker& source, const frame::Environment& env);
// The same, with the logs written where options say.
Result<std::unique_ptr<TFileContents>> ParseTFileForLogs(
    frame::Notes& ui, ReadSeeker& source, const frame::Environment& env,
    ExtractOptions options);

}  // namespace mc::tfile

#endif  // MC_TFILE_TFILE_H_
