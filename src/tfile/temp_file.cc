/*
 * Moves a temporary file between objects so that a single one closes the descriptor and removes
 * the name.
 */
#include "tfile/temp_file.h"

#include <utility>

namespace mc::tfile {

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      keep_(other.keep_) {
  // A moved-from string may still hold text, and other's reset would then delete the file.
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    other.path_.clear();
    keep_ = other.keep_;
  }
  return *this;
}

TempFile::~TempFile() { reset(); }

Error TempFile::WriteAll(std::string_view data) {
  return WriteAllFd(fd_, data);
}

}  // namespace mc::tfile
