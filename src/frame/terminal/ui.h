#ifndef MC_FRAME_TERMINAL_UI_H_
#define MC_FRAME_TERMINAL_UI_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/platform/io.h"
#include "frame/platform/notes.h"
#include "frame/terminal/prompt.h"
#include "frame/terminal/table.h"
#include "util/format.h"

namespace mc::frame {

// All console interaction of a command. The format operations take Go-style
// formats (util::Format); a value is never read as a format.
//
// Thread safety: each operation writes its text in one write, so several
// threads (the spark-submit wait) may print through one UI.
class UI : public Notes {
 public:
  virtual ~UI() = default;

  // Writes the formatted text and a line break.
  template <class... A>
  void Say(std::string_view format, const A&... args) {
    SayText(util::Format(format, args...));
  }
  // Writes the formatted text in WarningColor and a line break.
  template <class... A>
  void Warn(std::string_view format, const A&... args) {
    WarnText(util::Format(format, args...));
  }
  // Writes the translated "OK" in SuccessColor and a line break.
  virtual void Ok() = 0;
  // Writes the translated "FAILED" in FailureColor, the message and an empty
  // line, and copies both into the trace.
  template <class... A>
  void Failed(std::string_view format, const A&... args) {
    FailedText(util::Format(format, args...));
  }

  virtual std::unique_ptr<frame::Prompt> Prompt(
      const std::string& message, const PromptOptions* options) = 0;
  virtual std::unique_ptr<frame::Prompt> ChoicesPrompt(
      const std::string& message, const std::vector<std::string>& choices,
      const PromptOptions* options) = 0;

  template <class... A>
  std::string Ask(std::string_view format, const A&... args) {
    return AskText(util::Format(format, args...));
  }
  template <class... A>
  std::string AskForPassword(std::string_view format, const A&... args) {
    return AskForPasswordText(util::Format(format, args...));
  }
  template <class... A>
  bool Confirm(std::string_view format, const A&... args) {
    return ConfirmText(false, util::Format(format, args...));
  }
  template <class... A>
  bool ConfirmWithDefault(bool def, std::string_view format,
                          const A&... args) {
    return ConfirmText(def, util::Format(format, args...));
  }
  template <class... A>
  int SelectOne(const std::vector<std::string>& choices,
                std::string_view format, const A&... args) {
    return SelectOneText(choices, util::Format(format, args...));
  }

  virtual std::unique_ptr<frame::Table> Table(
      const std::vector<std::string>& headers) = 0;

  // The output stream, for callers that write raw bytes.
  virtual frame::Writer& Writer() = 0;

  // The already formatted forms behind the templates above.
  void SayText(const std::string& text) override = 0;
  virtual void WarnText(const std::string& text) = 0;
  virtual void FailedText(const std::string& text) = 0;
  virtual std::string AskText(const std::string& message) = 0;
  virtual std::string AskForPasswordText(const std::string& message) = 0;
  virtual bool ConfirmText(bool def, const std::string& message) = 0;
  virtual int SelectOneText(const std::vector<std::string>& choices,
                            const std::string& message) = 0;
};

// A UI over any pair of streams; it keeps references and owns neither.
std::unique_ptr<UI> NewUI(frame::Reader& in, frame::Writer& out);
// The same, whose hidden inputs, when Ctrl-C ends them, leave
// interrupt_record on standard output.
std::unique_ptr<UI> NewUI(frame::Reader& in, frame::Writer& out,
                          std::string interrupt_record);
// A UI over the process's standard input and standard output.
std::unique_ptr<UI> NewStdUI();

}  // namespace mc::frame

#endif  // MC_FRAME_TERMINAL_UI_H_
