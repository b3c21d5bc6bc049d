#ifndef MC_FRAME_TERMINAL_COLOR_H_
#define MC_FRAME_TERMINAL_COLOR_H_

#include <string>
#include <string_view>

namespace mc::frame {

// The colour decision: QUELLON_COLOR "false" disables, "true" enables,
// anything else follows whether standard output is a terminal. Evaluated
// anew on every call.
bool ColorsEnabled();

// Fixes the process-wide colouriser once, at start-up, from ColorsEnabled().
void InitColors();
// Tests set the colouriser directly.
void SetColorsForTesting(bool enabled);

std::string Colorize(std::string_view text, int code);
std::string ColorizeBold(std::string_view text, int code);

std::string HeaderColor(std::string_view text);
std::string CommandColor(std::string_view text);
std::string FailureColor(std::string_view text);
std::string SuccessColor(std::string_view text);
std::string EntityNameColor(std::string_view text);
std::string PromptColor(std::string_view text);
std::string TableContentHeaderColor(std::string_view text);
std::string WarningColor(std::string_view text);

// Removes the colour sequences ESC [ n(;n) m|K.
std::string Decolorize(std::string_view text);

}  // namespace mc::frame

#endif  // MC_FRAME_TERMINAL_COLOR_H_
