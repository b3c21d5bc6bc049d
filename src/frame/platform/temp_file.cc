/*
 * Moves and destroys TempFile objects so that one object at a time owns the descriptor and the
 * name.
 */
#include "frame/platform/temp_file.h"

#include <utility>

namespace mc::frame {

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      keep_(other.keep_) {
  // A moved-from string may keep its text, and the source's destructor would then remove this
  // object's file.
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    other.path_.clear();
    target_ = std::move(other.target_);
    keep_ = other.keep_;
  }
  return *this;
}

TempFile::~TempFile() { reset(); }

}  // namespace mc::frame
