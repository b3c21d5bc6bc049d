#ifndef MC_FRAME_TRACE_LOGGER_H_
#define MC_FRAME_TRACE_LOGGER_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "util/format.h"

namespace mc::frame {

class Environment;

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

// Whether a QUELLON_TRACE value asks for tracing: not empty and not
// "false" in any letter case. The one rule for every part that traces; the
// top-level catch of an unexpected failure keeps its own, stricter one.
bool TraceSettingOn(std::string_view value);
// TraceSettingOn of the environment's QUELLON_TRACE.
bool TraceRequested(const Environment& env);

// A printer for a trace setting: a NullLogger when TraceSettingOn says no,
// standard error for "true" (any case), anything else a file path.
std::shared_ptr<Printer> NewLogger(const std::string& value);
// Appends to the file; falls back to standard error with a message.
std::shared_ptr<PrinterCloser> NewFileLogger(const std::string& path);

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
