#ifndef MC_FRAME_PLATFORM_NOTES_H_
#define MC_FRAME_PLATFORM_NOTES_H_

#include <string>

namespace mc::frame {

// Where a reader says how far it has come ("Processing log data block 2"):
// the command's UI, or nothing. The reader never learns how it is shown.
class Notes {
 public:
  virtual ~Notes() = default;
  // Says the text and a line break.
  virtual void SayText(const std::string& text) = 0;
};

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_NOTES_H_
