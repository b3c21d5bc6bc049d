#ifndef MC_FRAME_TERMINAL_TABLE_H_
#define MC_FRAME_TERMINAL_TABLE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/platform/io.h"

namespace mc::frame {

// A left-aligned text table that may be printed in several portions.
class Table {
 public:
  virtual ~Table() = default;
  virtual void Add(const std::vector<std::string>& cells) = 0;
  virtual void Print() = 0;
};

// A table written to writer, which must outlive it. Every cell is followed
// by three blanks; all columns but the last are padded to their width.
std::unique_ptr<Table> NewTable(Writer& writer,
                                const std::vector<std::string>& headers);

// The visible width of a text: colour codes removed, characters of three
// UTF-8 bytes counted 2, every other character 1.
size_t VisibleWidth(std::string_view text);

}  // namespace mc::frame

#endif  // MC_FRAME_TERMINAL_TABLE_H_
