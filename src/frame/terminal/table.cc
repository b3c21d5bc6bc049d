/*
 * Collects rows of cells and writes them as left-aligned columns. Add breaks cells at line feeds
 * into physical rows, and Print widens the columns to fit the pending rows and the headers, then
 * hands over the whole text in one write. Widths and the header flag survive a Print but the rows
 * do not, so later portions use the widest cell seen so far. Colour codes take no room in these
 * widths.
 */
#include "frame/terminal/table.h"

#include <algorithm>

#include "frame/terminal/color.h"
#include "util/strings.h"

namespace mc::frame {
namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at s[i], or 0 when the byte there
// does not start one.
size_t sequenceLength(std::string_view s, size_t i) {
  auto at = [&](size_t k) -> unsigned char {
    // Past the end this yields 0, which is no continuation byte, so a cut sequence is rejected
    // without a bounds check in each branch.
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
  };
  unsigned char c = at(0);
  if (c < 0x80) return 1;
  // C0 and C1 could only begin overlong forms of ASCII, so they fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) return isContinuation(at(1)) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
    unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
    bool ok = at(1) >= lo && at(1) <= hi && isContinuation(at(2));
    return ok ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
    // U+10FFFF.
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    bool ok = at(1) >= lo && at(1) <= hi && isContinuation(at(2)) &&
              isContinuation(at(3));
    return ok ? 4 : 0;
  }
  return 0;
}

class PrintableTable : public Table {
 public:
  PrintableTable(Writer& writer, std::vector<std::string> headers)
      : writer_(writer),
        headers_(std::move(headers)),
        maxSizes_(headers_.size(), 0) {}

  void Add(const std::vector<std::string>& cells) override {
    std::vector<std::vector<std::string>> lines;
    size_t height = 0;
    for (const std::string& cell : cells) {
      lines.push_back(util::Split(cell, '\n'));
      height = std::max(height, lines.back().size());
    }
    // Cells that run out of lines are filled with empty ones: "one\ntwo" beside "x" gives the rows
    // (one, x) and (two, empty). Without cells the height is 0 and no row is added.
    for (size_t i = 0; i < height; ++i) {
      std::vector<std::string> row;
      for (const auto& cell_lines : lines) {
        row.push_back(i < cell_lines.size() ? cell_lines[i] : std::string());
      }
      rows_.push_back(std::move(row));
    }
  }

  void Print() override {
    // All widths must be final before the first cell is appended, since padding depends on them.
    for (const auto& row : rows_) measure(row);
    measure(headers_);

    std::string out;
    if (!headerPrinted_) {
      for (size_t j = 0; j < headers_.size(); ++j) {
        appendCell(out, j, HeaderColor(headers_[j]));
      }
      out += '\n';
      headerPrinted_ = true;
    }
    for (const auto& row : rows_) {
      for (size_t j = 0; j < row.size(); ++j) {
        appendCell(out, j, j == 0 ? TableContentHeaderColor(row[j]) : row[j]);
      }
      out += '\n';
    }
    rows_.clear();
    (void)writer_.Write(out);
  }

 private:
  // Cells beyond the headers have no column width; they are written like
  // the last column rather than dropped.
  void measure(const std::vector<std::string>& row) {
    for (size_t j = 0; j < row.size() && j < maxSizes_.size(); ++j) {
      maxSizes_[j] = std::max(maxSizes_[j], VisibleWidth(row[j]));
    }
  }

  void appendCell(std::string& out, size_t j, const std::string& text) const {
    out += text;
    if (j + 1 < headers_.size()) {
      size_t width = VisibleWidth(text);
      if (maxSizes_[j] > width) out.append(maxSizes_[j] - width, ' ');
    }
    out += "   ";
  }

  Writer& writer_;
  const std::vector<std::string> headers_;
  bool headerPrinted_ = false;
  std::vector<size_t> maxSizes_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace

std::unique_ptr<Table> NewTable(Writer& writer,
                                const std::vector<std::string>& headers) {
  return std::make_unique<PrintableTable>(writer, headers);
}

size_t VisibleWidth(std::string_view text) {
  const std::string plain = Decolorize(text);
  size_t width = 0;
  for (size_t i = 0; i < plain.size();) {
    size_t len = sequenceLength(plain, i);
    width += len == 3 ? 2 : 1;
    // An invalid byte counts 1 and is stepped over alone, so the loop moves on for every input.
    i += len == 0 ? 1 : len;
  }
  return width;
}

}  // namespace mc::frame
