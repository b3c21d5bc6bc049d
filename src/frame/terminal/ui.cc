/*
 * Puts the user-facing operations on top of one reader and one writer. Messages are coloured and
 * written directly, while the asking methods go through Prompt or ChoicesPrompt, which add the
 * interrupt record before the prompt is made. Errors from asking are not passed on: callers get an
 * empty string, the given default or -1.
 */
#include "frame/terminal/ui.h"

#include "frame/i18n/i18n.h"
#include "frame/terminal/color.h"
#include "frame/trace/logger.h"

namespace mc::frame {
namespace {

// Keeps no state of its own: every operation builds its whole text first and
// hands it to the output in one write.
class terminalUI : public UI {
 public:
  terminalUI(Reader& in, frame::Writer& out, std::string interrupt_record)
      : in_(in), out_(out), interrupt_record_(std::move(interrupt_record)) {}

  void Ok() override { write(SuccessColor(T("OK")) + "\n"); }

  // Inside the class the members Prompt, Table and Writer hide the types of the same names, hence
  // the frame:: in front of those types.
  std::unique_ptr<frame::Prompt> Prompt(const std::string& message,
                                        const PromptOptions* options) override {
    // This copy ends with the call, so NewPrompt must take what it needs from it before returning.
    PromptOptions own = withRecord(options);
    return NewPrompt(message, {}, &own, in_, out_);
  }

  std::unique_ptr<frame::Prompt> ChoicesPrompt(
      const std::string& message, const std::vector<std::string>& choices,
      const PromptOptions* options) override {
    PromptOptions own = withRecord(options);
    return NewPrompt(message, choices, &own, in_, out_);
  }

  std::unique_ptr<frame::Table> Table(
      const std::vector<std::string>& headers) override {
    return NewTable(out_, headers);
  }

  frame::Writer& Writer() override { return out_; }

  void SayText(const std::string& text) override { write(text + "\n"); }

  void WarnText(const std::string& text) override {
    write(WarningColor(text) + "\n");
  }

  void FailedText(const std::string& text) override {
    write(FailureColor(T("FAILED")) + "\n" + text + "\n\n");
    // The log gets the plain word, without the translation and colour used on the screen.
    Logger().Print("FAILED");
    Logger().Write(text + "\n");
  }

  std::string AskText(const std::string& message) override {
    PromptOptions options;
    options.HideDefault = true;
    options.NoLoop = true;
    // Stays empty if the single attempt fails, so an empty result can mean an empty answer or an
    // error.
    std::string answer;
    (void)Prompt(message, &options)->Resolve(&answer);
    return answer;
  }

  std::string AskForPasswordText(const std::string& message) override {
    PromptOptions options;
    options.HideInput = true;
    options.HideDefault = true;
    options.NoLoop = true;
    std::string answer;
    (void)Prompt(message, &options)->Resolve(&answer);
    return answer;
  }

  bool ConfirmText(bool def, const std::string& message) override {
    PromptOptions options;
    options.HideDefault = true;
    options.NoLoop = true;
    // An empty line, a refused answer or the end of input all leave def in place.
    bool answer = def;
    (void)Prompt(message, &options)->Resolve(&answer);
    return answer;
  }

  int SelectOneText(const std::vector<std::string>& choices,
                    const std::string& message) override {
    PromptOptions options;
    options.HideDefault = true;
    std::string answer;
    // No NoLoop here, so a wrong number is asked again; an error such as the end of input gives
    // -1.
    if (ChoicesPrompt(message, choices, &options)->Resolve(&answer)) return -1;
    for (size_t i = 0; i < choices.size(); ++i) {
      // Equal choices yield the index of the first, whichever number was typed. An empty answer
      // gives -1 unless one of the choices is itself empty.
      if (choices[i] == answer) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  void write(const std::string& text) { (void)out_.Write(text); }

  PromptOptions withRecord(const PromptOptions* options) const {
    PromptOptions own = options != nullptr ? *options : PromptOptions();
    // A record set by the caller takes precedence over the one given to the UI.
    if (own.InterruptRecord.empty()) own.InterruptRecord = interrupt_record_;
    return own;
  }

  Reader& in_;
  frame::Writer& out_;
  const std::string interrupt_record_;
};

}  // namespace

std::unique_ptr<UI> NewUI(Reader& in, frame::Writer& out) {
  return std::make_unique<terminalUI>(in, out, std::string());
}

std::unique_ptr<UI> NewUI(Reader& in, frame::Writer& out,
                          std::string interrupt_record) {
  return std::make_unique<terminalUI>(in, out, std::move(interrupt_record));
}

std::unique_ptr<UI> NewStdUI() { return NewUI(StdinReader(), StdoutWriter()); }

}  // namespace mc::frame
