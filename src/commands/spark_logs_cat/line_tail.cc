#include "commands/spark_logs_cat/line_tail.h"

namespace mc::commands::logs_cat {

void LineTail::dropTo(size_t start) {
  front_ = start;
  while (!starts_.empty() && starts_.front() <= front_) starts_.pop_front();
  // The dropped bytes are given back once they outweigh the kept ones, so
  // that moving the rest costs little per byte.
  if (front_ > buf_.size() / 2 && front_ > 64 * 1024) {
    buf_.erase(0, front_);
    for (size_t& s : starts_) s -= front_;
    front_ = 0;
  }
}

void LineTail::Add(std::string_view piece) {
  if (lines_ == 0) return;
  if (skipping_) {
    const size_t nl = piece.find('\n');
    if (nl == std::string_view::npos) return;
    skipping_ = false;
    piece.remove_prefix(nl + 1);
    buf_.clear();
    starts_.clear();
    front_ = 0;
  }
  const size_t base = buf_.size();
  buf_.append(piece);
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == '\n') starts_.push_back(base + i + 1);
  }
  // One line more than asked stays while the last may still be open.
  if (starts_.size() > lines_) dropTo(starts_[starts_.size() - 1 - lines_]);
  while (buf_.size() - front_ > limit_) {
    shortened_ = true;
    if (starts_.empty()) {
      // One open line outgrew the limit.
      buf_.clear();
      front_ = 0;
      skipping_ = true;
      return;
    }
    dropTo(starts_.front());
  }
}

std::string_view LineTail::Text() {
  if (lines_ == 0 || skipping_) return {};
  const bool open_last = buf_.size() > front_ && buf_.back() != '\n';
  // An open last line is one of the lines asked for.
  if (open_last && starts_.size() >= lines_) {
    dropTo(starts_[starts_.size() - lines_]);
  }
  return std::string_view(buf_).substr(front_);
}

}  // namespace mc::commands::logs_cat
