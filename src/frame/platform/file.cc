/*
 * Reads from and seeks in bytes held in memory.
 */
#include "frame/platform/file.h"

#include <algorithm>
#include <cstring>

namespace mc::frame {

Result<size_t> MemoryReadSeeker::Read(char* buf, size_t n) {
  // Seek may leave pos_ beyond the end; without this return the subtraction below would wrap
  // around.
  if (pos_ >= static_cast<int64_t>(data_.size())) return size_t{0};
  size_t k = std::min(n, data_.size() - static_cast<size_t>(pos_));
  std::memcpy(buf, data_.data() + pos_, k);
  pos_ += static_cast<int64_t>(k);
  return k;
}

Result<int64_t> MemoryReadSeeker::Seek(int64_t offset, Whence whence) {
  int64_t base = 0;
  if (whence == Whence::kCurrent) base = pos_;
  if (whence == Whence::kEnd) base = static_cast<int64_t>(data_.size());
  int64_t target;
  // pos_ is untouched on failure: with 10 bytes, kEnd and -11 give -1, an error.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) {
    return Error::Failed("seek: Invalid argument");
  }
  pos_ = target;
  return target;
}

}  // namespace mc::frame
