#ifndef MC_FRAME_COMMAND_USAGE_H_
#define MC_FRAME_COMMAND_USAGE_H_

#include <map>
#include <string>
#include <vector>

#include "frame/command/command.h"

namespace mc::frame {

// One row of a sub-command table.
struct subcmd {
  std::string Name;
  std::string Description;
  std::string Args;
  std::string ArgsDescription;
};

// Sorts rows in ascending byte order of Name, the order of every listing.
void SubCmdByName(std::vector<subcmd>& rows);

// Option name to Flag; a later entry with the same name wins.
std::map<std::string, Flag> FlagMap(const std::vector<Flag>& flags);

// The options listing: "   --name\tvalue\tdescription\t" rows, aligned.
std::string DisplayOptions(const std::vector<Flag>& flags);

// The aligned sub-command listing, sorted by name.
std::string SubcommandListing(std::vector<subcmd> rows);

// Says the separator line through a fresh standard UI.
void InsertHorizontalLine();
// The separator line's text for the given colour decision.
std::string HorizontalLine(bool colors);

// Aligns tab-terminated cells into columns, each padded with blanks to its
// widest cell (counted in characters) plus padding; the tabs are not
// printed and text after a line's last tab is left as it is.
std::string AlignColumns(const std::string& text, size_t padding);

}  // namespace mc::frame

#endif  // MC_FRAME_COMMAND_USAGE_H_
