#ifndef MC_FRAME_PLATFORM_ANSI_CONSOLE_H_
#define MC_FRAME_PLATFORM_ANSI_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mc::frame {

// Character attribute bits of a Windows console, with the values that
// wincon.h gives them, so that the translation below builds and is tested on
// every system.
inline constexpr uint16_t kForegroundBlue = 0x0001;
inline constexpr uint16_t kForegroundGreen = 0x0002;
inline constexpr uint16_t kForegroundRed = 0x0004;
inline constexpr uint16_t kForegroundIntensity = 0x0008;
inline constexpr uint16_t kBackgroundBlue = 0x0010;
inline constexpr uint16_t kBackgroundGreen = 0x0020;
inline constexpr uint16_t kBackgroundRed = 0x0040;
inline constexpr uint16_t kBackgroundIntensity = 0x0080;
inline constexpr uint16_t kUnderscore = 0x8000;  // COMMON_LVB_UNDERSCORE

// One step of output to a console that does not interpret escape sequences.
struct ConsoleOp {
  enum class Kind {
    kText,        // write text
    kAttributes,  // set the attribute word for what is written next
    kEraseLine,   // blank part of the cursor's line, cursor unmoved
  };
  Kind kind = Kind::kText;
  // kText: UTF-8, cut only between characters.
  std::string text;
  // kAttributes: the complete new attribute word.
  uint16_t attributes = 0;
  // kEraseLine: 0 from the cursor to the end of the line, 1 from the start
  // of the line to the cursor, 2 the whole line.
  int erase = 0;

  bool operator==(const ConsoleOp&) const = default;
};

// Translates the bytes the program writes, with their ANSI colour sequences
// (ESC [ params m) and line erasing (ESC [ n K), into console operations.
// Other well-formed control sequences are dropped, since such a console would
// show them as garbage; an ESC that starts no control sequence is text.
//
// Writes may cut a sequence or a UTF-8 character anywhere: the cut-off tail
// is held back and completed by the next Feed. Not safe for concurrent use.
class AnsiConsoleParser {
 public:
  // default_attributes is the console's attribute word before the program
  // wrote anything; reset (ESC [0m) and the default colours (39, 49) return
  // to it.
  explicit AnsiConsoleParser(uint16_t default_attributes);

  // Appends the operations for data to ops. An attribute operation is
  // appended only when the word changes.
  void Feed(std::string_view data, std::vector<ConsoleOp>& ops);

  // Appends whatever is held back, as text.
  void Flush(std::vector<ConsoleOp>& ops);

  // The attribute word in effect after everything fed so far.
  uint16_t attributes() const { return current_; }

 private:
  void applySGR(std::string_view params, std::vector<ConsoleOp>& ops);
  uint16_t compose() const;

  const uint16_t default_;
  uint16_t fg_;  // low nibble: colour and intensity
  uint16_t bg_;  // low nibble, shifted into place by compose()
  bool bold_ = false;
  bool underline_ = false;
  bool reverse_ = false;
  uint16_t current_;
  std::string pending_;
};

// The length of data without a UTF-8 character cut off at its end, so that
// the rest can wait for the next write instead of being shown as a
// replacement character.
size_t CompleteUtf8Prefix(std::string_view data);

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_ANSI_CONSOLE_H_
