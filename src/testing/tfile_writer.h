#ifndef MC_TESTING_TFILE_WRITER_H_
#define MC_TESTING_TFILE_WRITER_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame/terminal/ui.h"
#include "frame/trace/logger.h"
#include "logwriter/tfile_writer.h"
#include "testing/process.h"

// Support for the tests, the benchmark and the fuzzer of the aggregated-log
// reader: the writers of the log library under their test names, and
// recorders for what a parse says and traces.
namespace mc::testing {

using logwriter::VLong;
using logwriter::TFileString;
using logwriter::JavaString;
using logwriter::JavaInt;
using logwriter::BigEndian64;
using logwriter::Zlib;
using logwriter::Magic;
using logwriter::MetaEntry;
using logwriter::EncodeMetaIndex;
using logwriter::EncodeTail;
using logwriter::LogTextGenerator;
using logwriter::LogFile;
using logwriter::TFileWriter;
using logwriter::AggregatedLogWriter;

// A UI that records what is said and answers nothing; for tests, the
// benchmark and the fuzzer of the reader.
class RecordingUI : public frame::UI {
 public:
  explicit RecordingUI(bool keep = true) : keep_(keep) {}
  const std::vector<std::string>& said() const { return said_; }

  void SayText(const std::string& text) override {
    if (keep_) said_.push_back(text);
  }
  void WarnText(const std::string& text) override { SayText(text); }
  void FailedText(const std::string& text) override { SayText(text); }
  void Ok() override { SayText("OK"); }
  std::unique_ptr<frame::Prompt> Prompt(const std::string&,
                                        const frame::PromptOptions*) override {
    return nullptr;
  }
  std::unique_ptr<frame::Prompt> ChoicesPrompt(
      const std::string&, const std::vector<std::string>&,
      const frame::PromptOptions*) override {
    return nullptr;
  }
  std::unique_ptr<frame::Table> Table(
      const std::vector<std::string>&) override {
    return nullptr;
  }
  frame::Writer& Writer() override { return out_; }
  std::string AskText(const std::string&) override { return ""; }
  std::string AskForPasswordText(const std::string&) override { return ""; }
  bool ConfirmText(bool def, const std::string&) override { return def; }
  int SelectOneText(const std::vector<std::string>&,
                    const std::string&) override {
    return -1;
  }

 private:
  bool keep_;
  std::vector<std::string> said_;
  frame::StringWriter out_;
};

// A private folder for a test in the working folder, with a "tmp" folder inside that TMPDIR names
// while the object lives, so that the temporary files a parse leaves behind
// can be seen. Removes everything when it goes.
class TempDirScope {
 public:
  TempDirScope();
  ~TempDirScope();
  TempDirScope(const TempDirScope&) = delete;
  TempDirScope& operator=(const TempDirScope&) = delete;

  const std::string& root() const { return root_; }
  const std::string& tmp() const { return tmp_; }
  // The names in tmp(), sorted.
  std::vector<std::string> Files() const;

 private:
  std::string root_, tmp_;
  std::optional<std::string> old_tmpdir_;
};

// Keeps every trace message.
class TracePrinter : public frame::Printer {
 public:
  void Write(const std::string& message) override;
  std::vector<std::string> lines() const;
  // The messages joined as the trace shows them, each ending a line.
  std::string text() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace mc::testing

#endif  // MC_TESTING_TFILE_WRITER_H_
