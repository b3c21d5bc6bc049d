/*
 * Turns an aggregated log into extracted files in two stages over one source: the reader parses
 * the index structure, then the extractor goes through the data blocks with that structure at
 * hand. The shorter overloads fill in the process environment and default options, and all end in
 * the last one, which does the work.
 */
#include "tfile/tfile.h"

#include "frame/trace/logger.h"
#include "tfile/tfile_reader.h"

namespace mc::tfile {

Result<std::unique_ptr<TFileContents>> ParseTFileForLogs(frame::Notes& ui,
                                                         ReadSeeker& source) {
  return ParseTFileForLogs(ui, source, frame::ProcessEnvironment());
}

Result<std::unique_ptr<TFileContents>> ParseTFileForLogs(
    frame::Notes& ui, ReadSeeker& source, const frame::Environment& env) {
  return ParseTFileForLogs(ui, source, env, ExtractOptions{});
}

Result<std::unique_ptr<TFileContents>> ParseTFileForLogs(
    frame::Notes& ui, ReadSeeker& source, const frame::Environment& env,
    ExtractOptions options) {
  const bool trace = frame::TraceRequested(env);
  TFileReader structure(source, trace);
  if (Error e = structure.ReadStructure()) return e;
  LogExtractor extractor(ui, source, structure, trace, std::move(options));
  auto contents = extractor.processDataBlocks();
  if (!contents) return contents.error();
  if (trace) frame::Logger().Write((*contents)->String());
  return contents;
}

}  // namespace mc::tfile
