#include "frame/command/usage.h"

#include <algorithm>

#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "util/format.h"
#include "util/strings.h"

namespace mc::frame {
namespace {

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

void SubCmdByName(std::vector<subcmd>& rows) {
  std::stable_sort(
      rows.begin(), rows.end(),
      [](const subcmd& a, const subcmd& b) { return a.Name < b.Name; });
}

std::map<std::string, Flag> FlagMap(const std::vector<Flag>& flags) {
  std::map<std::string, Flag> m;
  for (const Flag& f : flags) m[f.Name] = f;
  return m;
}

std::string AlignColumns(const std::string& text, size_t padding) {
  std::vector<std::vector<std::string>> cells;  // tab-terminated cells
  std::vector<std::string> tails;               // text after the last tab
  std::vector<size_t> widths;
  for (const std::string& line : util::Split(text, '\n')) {
    std::vector<std::string> row;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos;
         tab = line.find('\t', start)) {
      row.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    tails.push_back(line.substr(start));
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t j = 0; j < row.size(); ++j) {
      widths[j] = std::max(widths[j], runeCount(row[j]));
    }
    cells.push_back(std::move(row));
  }
  std::string out;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) out += '\n';
    for (size_t j = 0; j < cells[i].size(); ++j) {
      out += cells[i][j];
      out.append(widths[j] + padding - runeCount(cells[i][j]), ' ');
    }
    out += tails[i];
  }
  return out;
}

std::string DisplayOptions(const std::vector<Flag>& flags) {
  std::string rows;
  for (const Flag& f : flags) {
    rows += util::Format("   --%s\t%s\t%s\t", f.Name, f.HasValue ? "value" : "",
                         f.Description);
    rows += '\n';
  }
  return AlignColumns(rows, 1);
}

std::string SubcommandListing(std::vector<subcmd> rows) {
  SubCmdByName(rows);
  std::string text;
  for (const subcmd& r : rows) {
    text += util::Format("  %s\t%s\t%s\t", r.Name, r.Args, r.Description);
    text += '\n';
  }
  return AlignColumns(text, 2);
}

std::string HorizontalLine(bool colors) {
  if (colors) return "\x1b[4m\x1b[34m" + std::string(81, ' ') + "\x1b[0m";
  return std::string(84, '_');
}

void InsertHorizontalLine() {
  NewStdUI()->SayText(HorizontalLine(ColorsEnabled()));
}

}  // namespace mc::frame
