#ifndef MC_UTIL_VISIBLE_H_
#define MC_UTIL_VISIBLE_H_

#include <string>
#include <string_view>

namespace mc::util {

// Text that came from a server or from a file, made safe to print on a
// terminal: a control character in it could otherwise clear the screen,
// move the cursor, rewrite earlier lines or set the window title. Control
// characters are shown as escapes: a carriage return as \r, the other bytes
// 0x00-0x1F and 0x7F as \xNN (lower-case hex), and the C1 controls
// U+0080-U+009F (when encoded as valid UTF-8) as \u00NN. Bytes that are not
// valid UTF-8 pass on unchanged; so do backslashes, so the result is the
// same when it is escaped again.

// For multi-line text (messages, pages, log lines): tab, line feed and a
// carriage return directly before a line feed are kept.
std::string VisibleText(std::string_view text);

// For a one-line value (a name, an ID, a state, a table cell): tab and line
// feed are escaped too, so that a value can neither break a line of a
// listing nor forge one.
std::string VisibleValue(std::string_view value);

// For a part of a file name: every character that VisibleValue would escape
// becomes `with` (a C1 control, two bytes, becomes one).
std::string ReplaceControls(std::string_view text, char with);

}  // namespace mc::util

#endif  // MC_UTIL_VISIBLE_H_
