#ifndef MC_FRAME_TRACE_LOGGER_H_
#define MC_FRAME_TRACE_LOGGER_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "util/format.h"

namespace mc::frame {

// One trace message written in pieces (see Printer::Open); dropping it
// ends the message.
class MessageWriter {
 public:
  virtual ~MessageWriter() = default;
  virtual void Append(std::string_view piece) = 0;
};

// A trace printer. Each message is written whole, with a line feed appended
// when it does not end in one. Safe for concurrent use.
class Printer {
 public:
  virtual ~Printer() = default;
  // Writes one already formatted message.
  virtual void Write(const std::string& message) = 0;
  // Opens a message too long to hold whole (a large body), written as its
  // pieces come. It stays whole: the printer's lock is held until the
  // writer is dropped, so other threads wait with their messages (a
  // message of the same thread meanwhile lands inside it). Drop the
  // writer on the thread that opened it. The default gathers the pieces
  // and writes them as one message at the end.
  virtual std::unique_ptr<MessageWriter> Open();
  // False when every message is dropped: callers can skip work that only
  // builds a message (pretty-printing a body, say).
  virtual bool Enabled() const { return true; }

  // Go's Print: operands in their default form, a blank between two
  // operands when neither is a text.
  template <class... A>
  void Print(const A&... values);
  template <class... A>
  void Printf(std::string_view format, const A&... values) {
    if (Enabled()) Write(util::Format(format, values...));
  }
  // Go's Println: operands separated by blanks.
  template <class... A>
  void Println(const A&... values);
};

class PrinterCloser : public Printer {
 public:
  virtual Error Close() = 0;
};

// The process-wide trace printer; a NullLogger until tracing is switched on.
Printer& Logger();
// Replaces the process-wide trace printer (once per run, before any request).
void SetLogger(std::shared_ptr<Printer> printer);

// A printer for a trace setting: empty or "false" (any case) give a
// NullLogger, "true" standard error, anything else a file path.
std::shared_ptr<Printer> NewLogger(const std::string& value);
// Appends to the file; falls back to standard error with a message.
std::shared_ptr<PrinterCloser> NewFileLogger(const std::string& path);

// Hides credentials in a text before it is traced.
std::string Sanitize(std::string_view input);

// Sanitize over a text that comes in pieces (a long body), holding back at
// most about twice the look-ahead: a secret is found in the text up to
// look_ahead bytes after it, and one that runs on further is hidden to the
// end of the text. Texts within the look-ahead come out as Sanitize gives
// them.
class SanitizingStream {
 public:
  static constexpr size_t kLookAhead = size_t{1} << 20;
  explicit SanitizingStream(size_t look_ahead = kLookAhead)
      : look_ahead_(look_ahead) {}
  // The sanitised text that the piece makes final; often none.
  std::string Feed(std::string_view piece);
  // The rest, at the end of the text.
  std::string Finish();

 private:
  const size_t look_ahead_;
  std::string held_;
  bool hiding_rest_ = false;
};

// From now on Sanitize also hides these exact bytes wherever they stand:
// the run's password, which a server may echo back or a command may show
// in a DEBUG line in forms the rules above do not know. Empty text is
// ignored. Kept with the trace printer for the rest of the process.
void HideInTrace(std::string secret);

// ---- Implementation details follow.
namespace internal {
std::string JoinPrint(std::span<const util::Arg> args);
std::string JoinPrintln(std::span<const util::Arg> args);
}  // namespace internal

template <class... A>
void Printer::Print(const A&... values) {
  if (!Enabled()) return;
  const util::Arg list[] = {util::Arg(values)..., util::Arg("")};
  Write(internal::JoinPrint(std::span<const util::Arg>(list, sizeof...(A))));
}

template <class... A>
void Printer::Println(const A&... values) {
  if (!Enabled()) return;
  const util::Arg list[] = {util::Arg(values)..., util::Arg("")};
  Write(internal::JoinPrintln(std::span<const util::Arg>(list, sizeof...(A))));
}

}  // namespace mc::frame

#endif  // MC_FRAME_TRACE_LOGGER_H_
