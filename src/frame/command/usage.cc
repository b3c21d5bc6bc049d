#include "frame/command/usage.h"

#include <algorithm>
#include <string_view>

#include "frame/terminal/color.h"
#include "frame/terminal/ui.h"
#include "util/utf8.h"

namespace mc::frame {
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

namespace {

// Calls f(line) for each line of text; a text of n line breaks has n + 1
// lines, the last possibly empty.
template <typename F>
void forEachLine(std::string_view text, F f) {
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      f(text.substr(start));
      return;
    }
    f(text.substr(start, end - start));
    start = end + 1;
  }
}

// Calls cell(j, text) for each tab-terminated cell of line and returns the
// text after the last tab.
template <typename F>
std::string_view forEachCell(std::string_view line, F cell) {
  size_t start = 0;
  for (size_t j = 0;; ++j) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) return line.substr(start);
    cell(j, line.substr(start, tab - start));
    start = tab + 1;
  }
}

}  // namespace

// Usage texts are built at every start-up (the metadata handshake), so the
// cells are views into text rather than copies.
std::string AlignColumns(const std::string& text, size_t padding) {
  std::vector<size_t> widths;
  forEachLine(text, [&](std::string_view line) {
    forEachCell(line, [&](size_t j, std::string_view cell) {
      if (widths.size() <= j) widths.resize(j + 1, 0);
      widths[j] = std::max(widths[j], util::RuneCount(cell));
    });
  });
  std::string out;
  out.reserve(text.size() + 64);
  bool first = true;
  forEachLine(text, [&](std::string_view line) {
    if (!first) out += '\n';
    first = false;
    out += forEachCell(line, [&](size_t j, std::string_view cell) {
      out += cell;
      out.append(widths[j] + padding - util::RuneCount(cell), ' ');
    });
  });
  return out;
}

std::string DisplayOptions(const std::vector<Flag>& flags) {
  std::string rows;
  for (const Flag& f : flags) {
    rows += "   --";
    rows += f.Name;
    rows += '\t';
    if (f.HasValue) rows += "value";
    rows += '\t';
    rows += f.Description;
    rows += "\t\n";
  }
  return AlignColumns(rows, 1);
}

std::string SubcommandListing(std::vector<subcmd> rows) {
  SubCmdByName(rows);
  std::string text;
  for (const subcmd& r : rows) {
    text += "  ";
    text += r.Name;
    text += '\t';
    text += r.Args;
    text += '\t';
    text += r.Description;
    text += "\t\n";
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
